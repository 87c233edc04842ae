/*
 * floor-masks.h - the masks of the floor programs (floor.c, floor2.c): one or
 * more Windows-style wildcard masks separated by ';' ("*" = any run of bytes,
 * "?" = one byte, ASCII case-insensitive), matched against an entry's name.
 */
#include <string.h>

#define MAXMASKS 64
static char *masks[MAXMASKS];
static int nmasks;
static unsigned char fold[256];

/* Splits MK (in place) into the masks. */
static void read_masks(char *mk)
{
    for (int c = 0; c < 256; c++) fold[c] = (unsigned char)((c >= 'A' && c <= 'Z') ? c + 32 : c);
    for (char *t = strtok(mk, ";"); t && nmasks < MAXMASKS; t = strtok(NULL, ";")) masks[nmasks++] = t;
}

/* Wildcard match, '*' and '?', case-insensitive (ASCII); iterative with
   backtracking to the last '*', O(len(name) * len(mask)) worst case. */
static int wild(const unsigned char *m, const unsigned char *s)
{
    const unsigned char *star = NULL, *ss = NULL;
    while (*s) {
        if (*m == '*') { star = ++m; ss = s; continue; }
        if (*m && (*m == '?' || fold[*m] == fold[*s])) { m++; s++; continue; }
        if (!star) return 0;
        m = star; s = ++ss;
    }
    while (*m == '*') m++;
    return *m == 0;
}
