<?xml version="1.0" encoding="UTF-8"?>
<!-- Shows the update checker's data file as a table of the watched pages: the status page the
     toolbar opens. The data file names this stylesheet in its xml-stylesheet instruction. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template name="status">
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n = 0">更新</xsl:when>
      <xsl:when test="$n = 1">未チェック</xsl:when>
      <xsl:when test="$n = 2">未更新</xsl:when>
      <xsl:when test="$n = 3">キャンセル</xsl:when>
      <xsl:when test="$n = 4">タイムアウト</xsl:when>
      <xsl:when test="$n = 5">エラー</xsl:when>
      <xsl:when test="$n = 6">チェック中</xsl:when>
      <xsl:when test="$n = 7">情報取得中</xsl:when>
      <xsl:otherwise>更新</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="level">
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n = -1">低</xsl:when>
      <xsl:when test="$n = 1">高</xsl:when>
      <xsl:otherwise>中</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="two">
    <xsl:param name="n"/>
    <xsl:if test="$n &lt; 10">0</xsl:if>
    <xsl:value-of select="$n"/>
  </xsl:template>

  <xsl:template name="date">
    <xsl:param name="d"/>
    <xsl:choose>
      <xsl:when test="$d/year and $d/year != 0">
        <xsl:value-of select="$d/year"/>/<xsl:call-template name="two"><xsl:with-param name="n" select="$d/month"/></xsl:call-template>/<xsl:call-template name="two"><xsl:with-param name="n" select="$d/day"/></xsl:call-template>
        <xsl:text> </xsl:text>
        <xsl:call-template name="two"><xsl:with-param name="n" select="$d/hour"/></xsl:call-template>:<xsl:call-template name="two"><xsl:with-param name="n" select="$d/minute"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise>-</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <xsl:variable name="items" select="/oskel/targetdatas/item"/>
    <xsl:variable name="updated" select="$items[not(check/result) or check/result = 0]"/>
    <html lang="ja">
      <head>
        <meta charset="UTF-8"/>
        <title>各アイテムの状況</title>
        <style>
          body { font-family: "Noto Sans CJK JP", sans-serif; font-size: 13px; margin: 16px; color: #222; }
          h1 { font-size: 18px; margin: 0 0 4px; }
          p.summary { margin: 0 0 12px; color: #555; }
          table { border-collapse: collapse; width: 100%; }
          th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; white-space: nowrap; }
          th { background: #eef2f7; position: sticky; top: 0; }
          td.name { white-space: normal; }
          tr.s0 td { background: #fff4e0; font-weight: bold; }
          tr.s4 td.status, tr.s5 td.status { color: #b02020; }
          td.status { font-weight: bold; }
          a { color: #1a4fa0; }
        </style>
      </head>
      <body>
        <h1>各アイテムの状況</h1>
        <p class="summary">全 <xsl:value-of select="count($items)"/> 件、更新 <xsl:value-of select="count($updated)"/> 件</p>
        <table>
          <tr><th>名前</th><th>状態</th><th>レベル</th><th>最終チェック</th><th>最終更新</th><th>最後に開いた日時</th><th>サイズ</th></tr>
          <xsl:for-each select="$items">
            <xsl:variable name="result">
              <xsl:choose><xsl:when test="check/result"><xsl:value-of select="check/result"/></xsl:when><xsl:otherwise>0</xsl:otherwise></xsl:choose>
            </xsl:variable>
            <xsl:variable name="href">
              <xsl:choose><xsl:when test="string(openurl)"><xsl:value-of select="openurl"/></xsl:when><xsl:otherwise><xsl:value-of select="target"/></xsl:otherwise></xsl:choose>
            </xsl:variable>
            <tr class="s{$result}">
              <td class="name">
                <xsl:choose>
                  <xsl:when test="starts-with($href, 'http://') or starts-with($href, 'https://')">
                    <a href="{$href}"><xsl:value-of select="name"/></a>
                  </xsl:when>
                  <xsl:otherwise><xsl:value-of select="name"/></xsl:otherwise>
                </xsl:choose>
              </td>
              <td class="status"><xsl:call-template name="status"><xsl:with-param name="n" select="$result"/></xsl:call-template></td>
              <td><xsl:call-template name="level"><xsl:with-param name="n" select="level"/></xsl:call-template></td>
              <td><xsl:call-template name="date"><xsl:with-param name="d" select="check/lastcheck/date"/></xsl:call-template></td>
              <td><xsl:call-template name="date"><xsl:with-param name="d" select="datas/lastmodified/date"/></xsl:call-template></td>
              <td><xsl:call-template name="date"><xsl:with-param name="d" select="datas/lastopen/date"/></xsl:call-template></td>
              <td><xsl:choose><xsl:when test="datas/filesize &gt;= 0"><xsl:value-of select="datas/filesize"/></xsl:when><xsl:otherwise>-</xsl:otherwise></xsl:choose></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
