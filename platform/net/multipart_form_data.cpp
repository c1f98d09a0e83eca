#include "platform/net/multipart_form_data.h"

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"

namespace tavi {
namespace {

// A quote would end the quoted name and a line break would start a header of its own; both are
// written the way browsers write them in form names.
std::string quotedValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A header value must not carry a line break either.
std::string headerValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

MultipartFormData::MultipartFormData() : boundary_("Boundary+" + replace(uuidString(), "-", "")) {}

MultipartFormData::MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartFormData::appendField(const std::string& name, const std::string& value) {
  parts_.push_back(Part{name, {}, {}, value, false});
}

void MultipartFormData::appendFile(const std::string& name, const std::string& fileName,
                                   const std::string& contentType, std::string data) {
  parts_.push_back(Part{name, fileName, contentType, std::move(data), true});
}

std::string MultipartFormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartFormData::body() const {
  std::string out;
  for (const auto& part : parts_) {
    out += "--" + boundary_ + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + quotedValue(part.name) + "\"";
    if (part.isFile) out += "; filename=\"" + quotedValue(part.fileName) + "\"";
    out += "\r\n";
    if (part.isFile && !part.contentType.empty()) out += "Content-Type: " + headerValue(part.contentType) + "\r\n";
    out += "\r\n";
    out += part.data;
    out += "\r\n";
  }
  out += "--" + boundary_ + "--\r\n";
  return out;
}

}  // namespace tavi
