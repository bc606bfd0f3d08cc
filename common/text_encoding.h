// The byte-order mark that may open a text file: a UTF-8 one, which
// editors on Windows write and readers skip, and a UTF-16 one, which marks
// text that no reader of the programs can take (PowerShell 5.1 writes it).
#pragma once
#include <cstddef>

enum TextMark {
    TEXT_MARK_NONE,   // no mark: ASCII or UTF-8 text as it is
    TEXT_MARK_UTF8,   // EF BB BF, skipped
    TEXT_MARK_UTF16,  // FF FE or FE FF: UTF-16 text, refused
};

// The longest mark, in bytes.
static const size_t TEXT_MARK_MAX_SIZE = 3;

// The mark at the start of the `size` bytes given (the first bytes of a
// file, as many as it has up to TEXT_MARK_MAX_SIZE); its length in bytes
// goes to *mark_size, 0 for none.
TextMark text_mark(const unsigned char* bytes, size_t size, size_t* mark_size);

// The end of the message that refuses UTF-16 text, after the file's name.
extern const char UTF16_TEXT_ADVICE[];
