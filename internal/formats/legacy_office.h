// The text of legacy (97–2003) Office documents inside their OLE2 container: Word's piece
// table (.doc), Excel's BIFF8 shared strings, labels and sheet names and Excel 5/95's code-page
// labels (.xls), PowerPoint's
// text atoms (.ppt). Text comes out as UTF-8 in pieces, with "\n" after each paragraph, table
// cell, cell, sheet name and text block. Every length and offset read from the file is
// checked against the data it points into: a damaged file fails, it never reads out of
// bounds or loops.
// Thread-safety: no shared state; read any number of documents at once.
#pragma once

#include <functional>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// Receives text in pieces; returning false stops the reading (not an error).
using LegacyTextSink = std::function<bool(std::string_view piece)>;

// Each fails ("doc: …", "xls: …", "ppt: …") when the bytes are not such a document, the
// document is encrypted, or its structures are damaged before any text could be read.
core::Status docText(std::string_view bytes, const LegacyTextSink& emit);
core::Status xlsText(std::string_view bytes, const LegacyTextSink& emit);
core::Status pptText(std::string_view bytes, const LegacyTextSink& emit);

// The reader chosen by the container's streams (WordDocument, Workbook or Book, PowerPoint
// Document), whatever the file's name says; fails with "ole: …" for anything else.
core::Status legacyOfficeText(std::string_view bytes, const LegacyTextSink& emit);

// Where the readers are loaded when first needed (the program), starts loading them on
// another thread, so a search that will read such files does other work meanwhile;
// elsewhere nothing.
void prepareLegacyReader();

}  // namespace corvalith::formats
