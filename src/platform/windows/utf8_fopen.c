/* fopen64 for the zip writer of the workbook library, built with
 * -Dfopen64=krx_utf8_fopen64: the name it is given is UTF-8, as the program
 * holds paths, and is opened through the wide call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static wchar_t* Wide(const char* utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
  if (units <= 0) return NULL;
  wchar_t* wide = malloc(sizeof(wchar_t) * (size_t)units);
  if (wide != NULL) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, units);
  return wide;
}

FILE* krx_utf8_fopen64(const char* filename, const char* mode) {
  wchar_t* wide_name = Wide(filename);
  wchar_t* wide_mode = Wide(mode);
  FILE* file = wide_name != NULL && wide_mode != NULL ? _wfopen(wide_name, wide_mode) : NULL;
  free(wide_name);
  free(wide_mode);
  return file;
}
