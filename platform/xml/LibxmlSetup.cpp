/*
 * Prepares libxml2 for the process and turns its error callback into a value the caller can read.
 * InitLibxml has to run before a parse or an encoding lookup, since it sets the aliases and the
 * entity loader they rely on. An ErrorCapture then lives on the stack around the parse or save:
 * its constructor installs OnError, the callback fills it, and its destructor puts the earlier
 * handler back.
 */
#include "platform/xml/LibxmlSetup.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <mutex>

#include "platform/xml/Utf16.h"

namespace kavo::xml::detail {

namespace {

xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

}  // namespace

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // glibc's SHIFT_JIS turns "~" and "\" into U+203E and U+00A5; CP932 keeps them ASCII.
        for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS",
                                  "X-SJIS", "WINDOWS-31J"}) {
            xmlAddEncodingAlias("CP932", alias);
        }
        xmlSetExternalEntityLoader(RefuseExternalEntity);
    });
}

ErrorCapture::ErrorCapture() {
    // The earlier handler is kept because captures nest: the stream reader's empty-input case
    // calls LoadBytes, which makes a second one. They have to end in reverse order of creation.
    previousContext_ = xmlStructuredErrorContext;
    previous_ = xmlStructuredError;
    xmlSetStructuredErrorFunc(this, &ErrorCapture::OnError);
}

ErrorCapture::~ErrorCapture() {
    xmlSetStructuredErrorFunc(previousContext_, previous_);
}

std::u16string ErrorCapture::Describe() const {
    std::string text = message_;
    if (line_ > 0) {
        text = "line " + std::to_string(line_) +
               (column_ > 0 ? ", column " + std::to_string(column_) : std::string()) + ": " + text;
    }
    return Utf8ToUtf16(text);
}

void ErrorCapture::OnError(void* self, xmlErrorPtr error) {
    auto* capture = static_cast<ErrorCapture*>(self);
    // Warnings lie below XML_ERR_ERROR, so they leave HasError() false.
    if (capture->hasError_ || error == nullptr || error->level < XML_ERR_ERROR) {
        return;
    }
    capture->hasError_ = true;
    std::string message = error->message != nullptr ? error->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    capture->message_ = message;
    capture->line_ = error->line;
    capture->column_ = error->int2;
}

}  // namespace kavo::xml::detail
