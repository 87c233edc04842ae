/*
 * floor.c - the "physical floor" for a single-threaded, depth-first file finder:
 * what the benchmarks of bench/ measure the headless search against.  A
 * reference for measuring, not part of the program.
 *
 * Built twice by bench/CMakeLists.txt (targets floor-names and floor-content):
 *   cc -O2 -DGETDENTS            floor.c -o floor-names     usage: floor-names   MASKS ROOT
 *   cc -O2 -DGETDENTS -DCONTENT  floor.c -o floor-content   usage: floor-content NEEDLE MASKS ROOT
 *
 * MASKS is one or more Windows-style wildcard masks separated by ';' ("*" = any
 * run of bytes, "?" = one byte, ASCII case-insensitive), matched against the
 * entry's name only.  The walk is depth-first pre-order in readdir() order on
 * one thread, directories are opened relative to their parent (openat +
 * fdopendir), entry types come from d_type (fstatat only if d_type is
 * DT_UNKNOWN), nothing is stat()ed otherwise, symlinks are not followed.
 *
 * floor-names prints every matching path (files and folders, like find -iname).
 * floor-content opens every matching regular file, read()s it into one reused
 * 256 KiB buffer (carrying needle_len-1 bytes across chunk boundaries) and
 * memmem()s each chunk; it stops at the first hit and prints the path.
 * Every chunk is read to the same page-aligned place, the carried bytes
 * just before it: the kernel's copy into a misaligned destination is
 * slower (several times, on some CPUs), and a floor must not pay what the
 * search does not.
 * A read() shorter than requested is taken as end-of-file (regular files), so
 * a small file costs open + one read + close.  A count goes to stderr.
 *
 * Compile-time switches (the benchmarks build with GETDENTS; the others are
 * for measuring by hand):
 *   -DGETDENTS    read directories with raw getdents64() into one reusable
 *                 buffer per depth level instead of opendir/readdir (no
 *                 per-directory malloc, fstat, fcntl)
 *   -DBUFSZ=N     read buffer size in bytes (default 262144)
 *   -DNOSEARCH    read the files but do not search them (I/O-only floor)
 *   -DUSE_MMAP    mmap() each non-empty file and memmem() the mapping
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "floor-masks.h"

static char path[65536];
static unsigned long long n_entries, n_match;

#ifdef CONTENT
#ifndef BUFSZ
#define BUFSZ (256 * 1024)
#endif
#ifndef NOSEARCH
#define NOSEARCH 0
#endif
static const char *needle;
static size_t nlen;
static char *target;                /* page-aligned; needle_len-1 bytes of room before it */
static unsigned long long n_hits, n_bytes;
#endif

static int matches(const char *name)
{
    for (int i = 0; i < nmasks; i++)
        if (wild((const unsigned char *)masks[i], (const unsigned char *)name)) return 1;
    return 0;
}

static void emit(size_t len)
{
    path[len] = '\n';
    fwrite(path, 1, len + 1, stdout);
}

#ifdef CONTENT
static int file_has_needle(int dfd, const char *name)
{
    int fd = openat(dfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    int found = 0;
#ifdef USE_MMAP
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void *m = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            n_bytes += (unsigned long long)st.st_size;
            found = !NOSEARCH && memmem(m, (size_t)st.st_size, needle, nlen) != NULL;
            munmap(m, (size_t)st.st_size);
        }
    }
#else
    size_t carry = 0;
    for (;;) {
        ssize_t n = read(fd, target, BUFSZ);
        if (n < 0) { if (errno == EINTR) continue; break; }
        if (n == 0) break;
        n_bytes += (unsigned long long)n;
        const char *start = target - carry;
        size_t total = carry + (size_t)n;
        if (!NOSEARCH && memmem(start, total, needle, nlen)) { found = 1; break; }
        if ((size_t)n < BUFSZ) break;               /* short read: EOF */
        carry = nlen - 1 < total ? nlen - 1 : total;
        memmove(target - carry, start + total - carry, carry);
    }
#endif
    close(fd);
    return found;
}
#endif

/* Handle one directory entry; returns nothing, recurses into folders. */
static void walk(int dfd, size_t len, int depth);

static void entry(int dfd, const char *nm, unsigned char type, size_t len, int depth)
{
    if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) return;
    n_entries++;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dfd, nm, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    size_t nl = strlen(nm);
    if (len + 1 + nl + 2 >= sizeof path) return;
    path[len] = '/';
    memcpy(path + len + 1, nm, nl + 1);
    size_t plen = len + 1 + nl;
    if (matches(nm)) {
#ifdef CONTENT
        if (type == DT_REG) {
            n_match++;
            if (file_has_needle(dfd, nm)) { n_hits++; emit(plen); }
        }
#else
        n_match++;
        emit(plen);
#endif
    }
    if (type == DT_DIR) {
        int cfd = openat(dfd, nm, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd >= 0) walk(cfd, plen, depth + 1);
    }
    path[len] = 0;
}

#ifdef GETDENTS
struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};
#define MAXDEPTH 4096
static struct { char *buf; size_t cap; } lv[MAXDEPTH];

static void walk(int dfd, size_t len, int depth)
{
    if (depth >= MAXDEPTH) { close(dfd); return; }
    if (!lv[depth].buf) { lv[depth].cap = 64 * 1024; lv[depth].buf = malloc(lv[depth].cap); }
    size_t used = 0;
    for (;;) {                                   /* slurp the whole directory */
        if (lv[depth].cap - used < 32 * 1024) {
            lv[depth].cap *= 2;
            lv[depth].buf = realloc(lv[depth].buf, lv[depth].cap);
        }
        long n = syscall(SYS_getdents64, dfd, lv[depth].buf + used, lv[depth].cap - used);
        if (n <= 0) break;
        used += (size_t)n;
    }
    char *b = lv[depth].buf;
    for (size_t off = 0; off < used;) {
        struct linux_dirent64 *d = (struct linux_dirent64 *)(b + off);
        off += d->d_reclen;
        entry(dfd, d->d_name, d->d_type, len, depth);
        b = lv[depth].buf;                       /* (never reallocated below us) */
    }
    close(dfd);
}
#else
static void walk(int dfd, size_t len, int depth)
{
    DIR *d = fdopendir(dfd);
    if (!d) { close(dfd); return; }
    struct dirent *e;
    while ((e = readdir(d)) != NULL)
        entry(dirfd(d), e->d_name, e->d_type, len, depth);
    closedir(d);
}
#endif

int main(int argc, char **argv)
{
#ifdef CONTENT
    if (argc != 4) { fprintf(stderr, "usage: %s NEEDLE MASKS ROOT\n", argv[0]); return 2; }
    needle = argv[1]; nlen = strlen(needle);
    if (nlen == 0 || nlen > 4096) { fprintf(stderr, "bad needle\n"); return 2; }
    target = (char *)aligned_alloc(4096, 4096 + BUFSZ) + 4096;   /* nlen - 1 < 4096 */
    char *mk = argv[2], *root = argv[3];
#else
    if (argc != 3) { fprintf(stderr, "usage: %s MASKS ROOT\n", argv[0]); return 2; }
    char *mk = argv[1], *root = argv[2];
#endif
    read_masks(mk);
    static char obuf[1 << 16];
    setvbuf(stdout, obuf, _IOFBF, sizeof obuf);
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/') len--;
    if (len + 2 >= sizeof path) return 2;
    memcpy(path, root, len); path[len] = 0;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) { perror(root); return 2; }
    walk(fd, len, 0);
    fflush(stdout);
#ifdef CONTENT
    fprintf(stderr, "entries=%llu matched=%llu hits=%llu bytes_read=%llu\n", n_entries, n_match, n_hits, n_bytes);
#else
    fprintf(stderr, "entries=%llu matched=%llu\n", n_entries, n_match);
#endif
    return 0;
}
