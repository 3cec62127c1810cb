/* Linked against zlib's import library on purpose: the imports check must catch zlib1.dll. */
#include <zlib.h>

int main(void) { return zlibVersion()[0] == '\0'; }
