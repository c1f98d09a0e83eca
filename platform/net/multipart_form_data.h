// A multipart/form-data body: named fields and file parts, in the order they were added.
#pragma once

#include <string>
#include <vector>

namespace tavi {

class MultipartFormData {
 public:
  // A new random boundary (letters and digits, never found in ordinary text).
  MultipartFormData();
  // A caller-chosen boundary, used as given (the delimiter lines are "--" + boundary).
  explicit MultipartFormData(std::string boundary);

  void appendField(const std::string& name, const std::string& value);
  void appendFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                  std::string data);

  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=<boundary>".
  std::string contentType() const;
  // The body: for each part "--B\r\nContent-Disposition: form-data; name=\"n\"[; filename=\"f\"]\r\n"
  // ["Content-Type: t\r\n"] "\r\n" <content> "\r\n", then "--B--\r\n". A quote, carriage return or
  // line feed inside a name or file name is written as %22, %0D, %0A, so no name can end its
  // header early or add a header of its own.
  std::string body() const;

 private:
  struct Part {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
    bool isFile = false;
  };
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace tavi
