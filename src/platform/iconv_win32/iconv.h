#pragma once

// The part of the POSIX character-set conversion interface that the back end uses, for Windows,
// which has none: conversion to UTF-8 from UTF-8, UTF-16 and the system's code pages, named as
// HTTP names them ("ISO-8859-1", "windows-1252", "Shift_JIS", ...). Errors as POSIX describes
// them: EILSEQ for a sequence the charset does not have, EINVAL for one cut off at the end of the
// input, E2BIG when the output is full; the input is left at the sequence concerned.

#include <cstddef>

using iconv_t = void*;

// Only "UTF-8" is known as `to_code`; an unknown name fails with (iconv_t)-1 and EINVAL.
iconv_t iconv_open(const char* to_code, const char* from_code);
std::size_t iconv(iconv_t converter, char** in, std::size_t* in_left, char** out,
                  std::size_t* out_left);
int iconv_close(iconv_t converter);
