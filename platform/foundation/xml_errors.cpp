#include "platform/foundation/xml_errors.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace tavi {

namespace {
void dropXmlMessage(void*, const char*, ...) {}
}  // namespace

void quietXmlErrors() {
  // Only the generic channel: errors without a parser context (encoding and I/O errors) take it.
  // A structured handler would also take the errors a reader's own SAX handlers are given. The
  // handler is per thread; the thread default covers threads that start using libxml2 later.
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlThrDefSetGenericErrorFunc(nullptr, dropXmlMessage);
  });
  thread_local bool quiet = false;
  if (quiet) return;
  quiet = true;
  xmlSetGenericErrorFunc(nullptr, dropXmlMessage);
}

}  // namespace tavi
