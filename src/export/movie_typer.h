// Types a movie's standard fields and custom values for the export, its texts
// converted from the catalog's code page to UTF-8, on the thread that calls it.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/custom_fields.h"
#include "catalog/movie.h"
#include "export/export_record.h"
#include "export/picture_store.h"
#include "platform/code_page.h"
#include "platform/locale.h"

namespace krx {

// The custom fields as the export names and types them, in the registry's order.
struct CustomColumns {
  std::span<const std::string_view> names;  // the distinct keys
  std::vector<FieldType> types;
};

// Types one movie at a time: its standard fields and custom values, its texts
// converted to UTF-8. The record returned views the movie and the typer, and
// holds until the next Type. With `pictures`, a movie's picture names the file
// that the store writes its bytes to: the typer makes the name, once
// (PictureStore::Reference), and the store writes under it.
class MovieTyper {
 public:
  MovieTyper(CodePage& code_page, const Locale& locale, const CustomColumns& columns,
             PictureStore* pictures = nullptr);
  MovieTyper(const MovieTyper&) = delete;
  MovieTyper& operator=(const MovieTyper&) = delete;

  const ExportMovie& Type(const TMovie& movie, std::uint64_t place);

 private:
  // A value whose text is still to be placed: texts are gathered in one
  // buffer and the views made once it no longer grows.
  struct PendingText {
    ExportValue* value;
    std::size_t begin;
    std::size_t end;
  };
  void AddText(ExportValue& value, std::string_view catalog_text);
  // The text converted into the typer's own buffers (a long one into one of its own).
  void AddCopiedText(ExportValue& value, std::string_view catalog_text);
  // A custom value typed by its definition from the text the record stored.
  void AddCustom(ExportValue& value, std::string_view stored, FieldType type);

  CodePage& code_page_;
  const Locale& locale_;
  const CustomColumns& columns_;
  PictureStore* pictures_;
  std::string texts_;
  std::deque<std::string> long_texts_;  // freed at the next movie
  std::string picture_file_;
  std::vector<PendingText> pending_;
  std::vector<NamedValue> fields_;
  std::vector<NamedValue> custom_;
  ExportMovie record_;
};

}  // namespace krx
