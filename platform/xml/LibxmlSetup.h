#pragma once

#include <libxml/xmlerror.h>

#include <string>

// What every libxml2 parse of the XML service shares: the one-time set-up and the capture of the
// parser's first error.
namespace kavo::xml::detail {

// Once per process: "Shift_JIS" and its aliases read and written as CP932, and external
// entities and DTDs never fetched, whatever a document asks for.
void InitLibxml();

// Collects libxml2's first error on this thread (and keeps libxml2 from printing to stderr).
class ErrorCapture {
  public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool HasError() const { return hasError_; }
    const std::string& Message() const { return message_; }
    int Line() const { return line_; }
    // "line L, column C: message" (UTF-16), as the service reports parse failures.
    std::u16string Describe() const;

  private:
    static void OnError(void* self, xmlErrorPtr error);

    void* previousContext_ = nullptr;
    xmlStructuredErrorFunc previous_ = nullptr;
    bool hasError_ = false;
    std::string message_;
    int line_ = 0;
    int column_ = 0;
};

}  // namespace kavo::xml::detail
