/*
 * Holds the batch tools as one constant table of sixteen entries, in the order the page shows
 * them. Each entry gives an id, a display name, a group, a danger flag and help text. The header's
 * fieldsOf names the same five fields for the bridge.
 */
#include "internal/batch/catalogue.h"

#include <string>

namespace corvalith::batch {

// The size 16 must match the entry count here and the extern declaration in the header. Of these
// entries, only crypto and recycle set danger to true.
constexpr std::array<Tool, 16> kToolTable = {{
    {"rename", "Batch Rename", "organize", false,
     "Rename many files at once: find & replace, numbering, case, prefixes. Preview every change; undo the whole "
     "job later."},
    {"organize", "Group into Folders", "organize", false,
     "Sort selected files into new folders by file type or date modified."},
    {"split", "Split File", "organize", false, "Split one large file into equal parts (by size or count)."},
    {"merge", "Merge Files", "organize", false, "Join text or binary files into a single output."},
    {"encoding", "Convert Encoding", "organize", false, "Convert text files between UTF-8, UTF-16 and GBK."},
    {"list", "Export File List", "organize", false, "Save a folder listing (names, sizes, dates) to CSV or text."},
    {"compare", "Compare Folders / Files", "organize", false,
     "Spot what changed between two folders, or diff two files."},
    {"dedupe", "Find Duplicates", "content", false, "Find identical files by MD5 content hash."},
    {"replace", "Find & Replace Text", "content", false,
     "Replace text across many text files (and inside Word/Excel/PowerPoint XML)."},
    {"excel", "Excel Batch", "content", false, "Find & replace cell text across every sheet of many workbooks."},
    {"header", "Header & Footer", "content", false,
     "Apply a header and/or footer (with automatic page numbers) to Word and PDF documents."},
    {"watermark", "Watermark", "content", false, "Stamp a text watermark onto Word and PDF documents."},
    {"attrs", "Attributes & Dates", "security", false,
     "Set read-only / hidden attributes, or shift created/modified timestamps."},
    {"crypto", "Encrypt / Decrypt", "security", true,
     "AES-256-GCM file encryption with a passphrase (scrypt-derived key)."},
    {"meta", "Remove Metadata", "security", false,
     "Strip author, company and other document properties from Office files."},
    {"recycle", "Delete to Recycle Bin", "security", true,
     "Delete files the safe way: into the Recycle Bin, never unrecoverable."},
}};

// A namespace-scope constexpr object has internal linkage. kTools is a copy of it with external
// linkage, which is what the header's extern declaration refers to.
const std::array<Tool, 16> kTools = kToolTable;

}  // namespace corvalith::batch
