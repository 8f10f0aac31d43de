// The catalog as the export writes it: its texts and its custom field
// definitions converted to UTF-8, every definition under a distinct key and
// column.
#pragma once

#include <string_view>

#include "catalog/catalog_reader.h"
#include "export/export_record.h"
#include "platform/code_page.h"

namespace krx {

ExportCatalog CatalogRecord(const CatalogInfo& catalog, CodePage& code_page);

}  // namespace krx
