#include "export/html_format.h"

#include "export/html_page.h"  // generated from src/export/html/ by the build
#include "export/json_format.h"

namespace krx {

std::string_view HtmlPageHead() {
  return {reinterpret_cast<const char*>(kHtmlPageHead), sizeof kHtmlPageHead};
}

std::string_view HtmlPageTail() {
  return {reinterpret_cast<const char*>(kHtmlPageTail), sizeof kHtmlPageTail};
}

namespace {

// The page around the data: the JSON document with the standard fields' types
// and every "<" escaped, so that no value can end its element.
class HtmlRenderer final : public FormatRenderer {
 public:
  void Begin(const ExportCatalog& catalog, Writer& out) override {
    out.Write(HtmlPageHead());
    document_.Begin(catalog, out);
  }
  void Movie(const ExportMovie& movie, Writer& out) override { document_.Movie(movie, out); }
  void End(const std::optional<ExportTail>& damaged_tail, Writer& out) override {
    document_.End(damaged_tail, out);
    out.Write(HtmlPageTail());
  }

 private:
  JsonDocumentRenderer document_{
      {.escape_less_than = true, .field_types = true, .final_line_break = false}};
};

}  // namespace

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings&) {
  return std::make_unique<HtmlRenderer>();
}

}  // namespace krx
