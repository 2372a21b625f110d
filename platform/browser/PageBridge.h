#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <deque>

class QWebEnginePage;

namespace kavo::browser {

// One object of a page as the browser sees it: a handle into the page's table, valid while the
// document that made it is shown.
struct DomRef {
    QString token;  // names the top document whose table holds the handle
    int handle = 0;
    QString kind;  // "document", "window", "element", "collection", "range", "selection", ...
    QString tag;   // elements: the tag name in upper case

    bool IsValid() const { return handle != 0; }
    friend bool operator==(const DomRef& a, const DomRef& b) {
        return a.token == b.token && a.handle == b.handle;
    }
};

// The answer of one call into the page.
struct DomValue {
    enum class Type { Error, Null, Value, Object };
    Type type = Type::Error;
    QVariant value;  // Type::Value: a string, number or boolean
    DomRef ref;      // Type::Object
    QString error;   // Type::Error

    bool Ok() const { return type != Type::Error; }
};

// The two-way link between the browser and the scripts it puts into a page: messages from every
// frame arrive through `message`; calls into the page are one script round trip each, waited for
// on the GUI thread (the event loop keeps running meanwhile, as in a single-threaded apartment).
class PageBridge : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit PageBridge(QWebEnginePage* page, int timeoutMs = kDefaultTimeoutMs);

    // The document of a frame, following frame keys from the top; null for a frame of another
    // origin.
    DomValue Root(const QStringList& framePath = {});
    DomValue Get(const DomRef& object, const QString& name);
    DomValue Set(const DomRef& object, const QString& name, const QVariant& value);
    DomValue Call(const DomRef& object, const QString& name, const QVariantList& args = {});
    // Whether `name` is a method of the object: the value "call", else "get".
    DomValue Kind(const DomRef& object, const QString& name);

    // Runs a script in the browser's own script world (or the page's) and waits for its value.
    // An invalid QVariant when the page does not answer in time.
    QVariant Evaluate(const QString& script, bool pageWorld = false);

    // Called by the frame script through the web channel.
    Q_INVOKABLE void post(const QString& json);

  Q_SIGNALS:
    void message(const QJsonObject& message);
    // A form of the top page posts (its address, encoding, character set and fields); emitted
    // while the engine delivers the message, so handlers must not call into the page.
    void formPosted(const QJsonObject& form);

  private:
    void Deliver();
    DomValue Request(const QJsonObject& request);
    static DomValue Decode(const QVariant& reply);

    QPointer<QWebEnginePage> page_;
    int timeoutMs_;
    std::deque<QJsonObject> pending_;  // messages not yet handed to `message`
    int waiting_ = 0;                  // calls into the page waiting for their answers
    bool delivering_ = false;
    QTimer* deliver_;
};

}  // namespace kavo::browser

Q_DECLARE_METATYPE(kavo::browser::DomRef)
