/*
 * floor2.c - 1- and 2-thread floors for a depth-first file finder that keeps
 * the headless search's output order: in each folder every matching
 * non-folder entry in listing order, then the subfolders (names not starting
 * with '.') one by one in listing order.  Masks: ';'-separated, '*' and '?', ASCII
 * case-insensitive.  Directories read with raw getdents64, opened with openat
 * relative to their parent, entry types from d_type (no stat).
 *
 * bench/lookahead-bench.sh measures the search's helper threads against it;
 * bench/CMakeLists.txt builds it as floor2 (cc -O2 -pthread).  A reference
 * for measuring, not part of the program.
 *
 *   floor2 -t 1|2 MASKS ROOT              names: print every matching path
 *   floor2 -t 1|2 -g NEEDLE MASKS ROOT    names + content: print the matching
 *                                         regular files that hold NEEDLE
 *
 * Names, 2 threads: the main thread walks depth-first and emits; a helper
 * thread lists folders ahead of it, taking the most recently discovered
 * unlisted folder first (so it works from the far end of the tree while the
 * main thread works from the front).  Each folder is listed exactly once, by
 * whichever thread claims it first (CAS); the main thread waits only when it
 * reaches a folder the helper is listing at that moment.
 *
 * Content, 2 threads: the main thread walks (as the 1-thread names floor) and
 * queues every matching regular file in depth-first order; the helper reads
 * and searches queued files from the start of the queue while the walk goes
 * on; when the walk is done the main thread joins in.  Files are opened with
 * openat on their folder's descriptor, which is closed when the walk and all
 * of the folder's files are done (reference count).  Hits are printed in
 * depth-first order at the end.  Each file: open, read into a reused 256 KiB
 * buffer (carrying needle_len-1 bytes), memmem, stop at first hit, close.
 * Every block is read to the same page-aligned place, the carried bytes just
 * before it: the kernel's copy into a misaligned destination is slower
 * (several times, on some CPUs), and a floor must not pay what the search
 * does not.
 * 1 thread: the same walk with the content test inline.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>
#include <time.h>

#include "floor-masks.h"

static double thread_cpu(void) { struct timespec ts; clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts); return ts.tv_sec + ts.tv_nsec * 1e-9; }

static char path[65536];
static int nthreads = 1;
static const char *needle;
static size_t nlen;
static unsigned long long n_match, n_hits, n_dirs;

struct d64 { unsigned long long ino; long long off; unsigned short reclen; unsigned char type; char name[]; };

static inline int dotdot(const char *n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

static void emit(size_t len) { path[len] = '\n'; fwrite(path, 1, len + 1, stdout); path[len] = 0; }

/* read a whole folder into a growing buffer */
static char *slurp(int fd, size_t *used_out, char *buf, size_t *cap)
{
    size_t used = 0;
    for (;;) {
        if (*cap - used < 32 * 1024) { *cap = *cap ? *cap * 2 : 64 * 1024; buf = realloc(buf, *cap); }
        long n = syscall(SYS_getdents64, fd, buf + used, *cap - used);
        if (n <= 0) break;
        used += (size_t)n;
    }
    *used_out = used;
    return buf;
}

/* ------------------------------------------------------------------ content */
#define GREP_BLOCK (256 * 1024)
static size_t carry_room;           /* needle_len-1 rounded up to pages, set in main */

/* a read buffer: where each block is read to, page-aligned, carry_room bytes into it */
static char *grep_buffer(void) { return (char *)aligned_alloc(4096, carry_room + GREP_BLOCK) + carry_room; }

static int grep_fd(int fd, char *target)
{
    size_t carry = 0;
    for (;;) {
        ssize_t n = read(fd, target, GREP_BLOCK);
        if (n < 0) { if (errno == EINTR) continue; return 0; }
        if (n == 0) return 0;
        const char *start = target - carry;
        size_t total = carry + (size_t)n;
        if (memmem(start, total, needle, nlen)) return 1;
        if ((size_t)n < GREP_BLOCK) return 0;
        carry = nlen - 1 < total ? nlen - 1 : total;
        memmove(target - carry, start + total - carry, carry);
    }
}
static int grep_at(int dfd, const char *name, char *buf)
{
    int fd = openat(dfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    int r = grep_fd(fd, buf);
    close(fd);
    return r;
}

/* ----------------------------------------------------- 1-thread walk (both) */
struct lvl { char *buf; size_t cap; };
static struct lvl lv[4096];
static char *gbuf;

/* content, 2 threads: job queue */
struct dirh { int fd; _Atomic int refs; };
struct job { struct dirh *d; const char *name; size_t poff; unsigned plen; _Atomic int state; };
static struct job *jobs;               /* mmap'd, huge, NORESERVE */
static _Atomic size_t published, claimed;
static _Atomic int walk_done;
static char *arena; static size_t arena_used;  /* names and paths, never moves */

static pthread_mutex_t jmu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t jcv = PTHREAD_COND_INITIALIZER;
static _Atomic int worker_sleeping;
static double cpu_w[2];
static _Atomic int open_dirs;
static void dirh_put(struct dirh *d) { if (atomic_fetch_sub(&d->refs, 1) == 1) { close(d->fd); free(d); atomic_fetch_sub(&open_dirs, 1); } }
static int grep_at(int dfd, const char *name, char *buf);
/* claims the next published job, if any, and runs it; 0 when there was none */
static int run_one(char *buf)
{
    size_t c = atomic_load(&claimed);
    while (c < atomic_load(&published))
        if (atomic_compare_exchange_weak(&claimed, &c, c + 1)) {
            struct job *J = &jobs[c];
            int hit = grep_at(J->d->fd, J->name, buf);
            dirh_put(J->d);
            atomic_store_explicit(&J->state, 1 + hit, memory_order_release);
            return 1;
        }
    return 0;
}

static void walk1(int dfd, size_t len, int depth)
{
    struct lvl *L = &lv[depth];
    size_t used;
    L->buf = slurp(dfd, &used, L->buf, &L->cap);
    n_dirs++;
    struct dirh *dh = NULL;
    if (needle && nthreads == 2) { dh = malloc(sizeof *dh); dh->fd = dfd; atomic_init(&dh->refs, 1); atomic_fetch_add(&open_dirs, 1); }
    path[len] = '/';
    for (int m = 0; m < nmasks; m++)
        for (size_t off = 0; off < used;) {
            struct d64 *e = (struct d64 *)(L->buf + off); off += e->reclen;
            if (e->type == DT_DIR || dotdot(e->name)) continue;
            if (!wild((unsigned char *)masks[m], (unsigned char *)e->name)) continue;
            size_t nl = strlen(e->name);
            if (!needle) { n_match++; memcpy(path + len + 1, e->name, nl + 1); emit(len + 1 + nl); continue; }
            if (e->type != DT_REG) continue;
            n_match++;
            if (nthreads == 1) {
                if (grep_at(dfd, e->name, gbuf)) { n_hits++; memcpy(path + len + 1, e->name, nl + 1); emit(len + 1 + nl); }
            } else {
                size_t j = atomic_load_explicit(&published, memory_order_relaxed);
                struct job *J = &jobs[j];
                memcpy(path + len + 1, e->name, nl + 1);
                J->poff = arena_used; J->plen = (unsigned)(len + 1 + nl);
                memcpy(arena + arena_used, path, len + 1 + nl + 1);
                J->name = arena + arena_used + len + 1;
                arena_used += len + 1 + nl + 1;
                J->d = dh; atomic_fetch_add(&dh->refs, 1);
                atomic_store(&published, j + 1);
                if (atomic_load(&worker_sleeping)) { pthread_mutex_lock(&jmu); pthread_cond_signal(&jcv); pthread_mutex_unlock(&jmu); }
            }
        }
    for (size_t off = 0; off < used;) {
        struct d64 *e = (struct d64 *)(L->buf + off); off += e->reclen;
        if (e->type != DT_DIR || e->name[0] == '.') continue;
        size_t nl = strlen(e->name);
        /* 2-thread content: too many folders held open for queued files -> the walker greps too */
        if (dh) while (atomic_load(&open_dirs) > 8000 && run_one(gbuf)) {}
        int cfd = openat(dfd, e->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd < 0) continue;
        path[len] = '/';
        memcpy(path + len + 1, e->name, nl + 1);
        walk1(cfd, len + 1 + nl, depth + 1);
        L = &lv[depth];
    }
    path[len] = 0;
    if (dh) dirh_put(dh); else close(dfd);
}

static void *grep_worker(void *arg)
{
    char *buf = grep_buffer();
    int me = arg != NULL;
    for (;;) {
        if (run_one(buf)) continue;
        pthread_mutex_lock(&jmu);
        atomic_store(&worker_sleeping, 1);
        while (atomic_load(&published) <= atomic_load(&claimed) && !atomic_load(&walk_done)) pthread_cond_wait(&jcv, &jmu);
        atomic_store(&worker_sleeping, 0);
        pthread_mutex_unlock(&jmu);
        if (atomic_load(&walk_done) && atomic_load(&published) <= atomic_load(&claimed)) { free(buf - carry_room); cpu_w[me] = thread_cpu(); return NULL; }
    }
}

/* ------------------------------------------------ names, 2 threads (nodes) */
struct node {
    struct node *parent;
    const char *name;
    int fd;
    _Atomic int state;          /* 0 unclaimed, 1 being listed, 2 listed */
    _Atomic int pending;        /* children not yet opened */
    char *buf; size_t used, cap;
    struct node **kids; int nkids;
};

static pthread_mutex_t qmu = PTHREAD_MUTEX_INITIALIZER;
static struct node **stack; static size_t sp, scap;
static _Atomic int consumer_done;
static _Atomic unsigned long long helper_listed, main_listed, main_waits;
static pthread_cond_t qcv = PTHREAD_COND_INITIALIZER;     /* stack got work / consumer done */
static _Atomic int helper_sleeping;
static pthread_mutex_t dmu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t dcv = PTHREAD_COND_INITIALIZER;     /* a folder the main thread waits for is listed */
static _Atomic(struct node *) main_waits_for;
static double cpu_main, cpu_helper;


static void list_node(struct node *n)
{
    if (n->parent) {
        n->fd = openat(n->parent->fd, n->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (atomic_fetch_sub(&n->parent->pending, 1) == 1) close(n->parent->fd);
    }
    static __thread char *scratch; static __thread size_t scr_cap;
    if (n->fd >= 0) {                       /* read into a per-thread buffer, keep a right-sized copy */
        scratch = slurp(n->fd, &n->used, scratch, &scr_cap);
        n->buf = malloc(n->used ? n->used : 1);
        memcpy(n->buf, scratch, n->used);
    }
    int k = 0;
    for (size_t off = 0; off < n->used;) {
        struct d64 *e = (struct d64 *)(n->buf + off); off += e->reclen;
        if (e->type == DT_DIR && e->name[0] != '.') k++;
    }
    n->kids = k ? malloc(k * sizeof *n->kids) : NULL;
    n->nkids = k;
    atomic_init(&n->pending, k);
    k = 0;
    for (size_t off = 0; off < n->used;) {
        struct d64 *e = (struct d64 *)(n->buf + off); off += e->reclen;
        if (e->type == DT_DIR && e->name[0] != '.') {
            struct node *c = calloc(1, sizeof *c);
            c->parent = n; c->name = e->name; c->fd = -1;
            n->kids[k++] = c;
        }
    }
    if (k == 0 && n->fd >= 0) close(n->fd);
    if (k) {
        pthread_mutex_lock(&qmu);
        if (sp + k > scap) { scap = (sp + k) * 2; stack = realloc(stack, scap * sizeof *stack); }
        for (int i = 0; i < k; i++) stack[sp++] = n->kids[i];
        if (atomic_load(&helper_sleeping)) pthread_cond_signal(&qcv);
        pthread_mutex_unlock(&qmu);
    }
    atomic_store(&n->state, 2);
    if (atomic_load(&main_waits_for) == n) { pthread_mutex_lock(&dmu); pthread_cond_broadcast(&dcv); pthread_mutex_unlock(&dmu); }
}

static void ensure(struct node *n)
{
    int s = 0;
    if (atomic_load_explicit(&n->state, memory_order_acquire) == 0 &&
        atomic_compare_exchange_strong(&n->state, &s, 1)) { list_node(n); main_listed++; return; }
    if (atomic_load_explicit(&n->state, memory_order_acquire) != 2) {
        main_waits++;
        pthread_mutex_lock(&dmu);
        atomic_store(&main_waits_for, n);
        while (atomic_load(&n->state) != 2) pthread_cond_wait(&dcv, &dmu);
        atomic_store(&main_waits_for, NULL);
        pthread_mutex_unlock(&dmu);
    }
}

static void *helper(void *arg)
{
    (void)arg;
    while (!atomic_load(&consumer_done)) {
        struct node *n = NULL;
        pthread_mutex_lock(&qmu);
        for (;;) {
            while (sp) { struct node *c = stack[--sp]; if (atomic_load_explicit(&c->state, memory_order_relaxed) == 0) { n = c; break; } }
            if (n || atomic_load(&consumer_done)) break;
            atomic_store(&helper_sleeping, 1);
            pthread_cond_wait(&qcv, &qmu);
            atomic_store(&helper_sleeping, 0);
        }
        pthread_mutex_unlock(&qmu);
        if (!n) break;
        int s = 0;
        if (atomic_compare_exchange_strong(&n->state, &s, 1)) { list_node(n); helper_listed++; }
    }
    cpu_helper = thread_cpu();
    return NULL;
}

static void walk2(struct node *n, size_t len)
{
    ensure(n);
    n_dirs++;
    path[len] = '/';
    for (int m = 0; m < nmasks; m++)
        for (size_t off = 0; off < n->used;) {
            struct d64 *e = (struct d64 *)(n->buf + off); off += e->reclen;
            if (e->type == DT_DIR || dotdot(e->name)) continue;
            if (!wild((unsigned char *)masks[m], (unsigned char *)e->name)) continue;
            size_t nl = strlen(e->name);
            n_match++; memcpy(path + len + 1, e->name, nl + 1); emit(len + 1 + nl);
        }
    for (int i = 0; i < n->nkids; i++) {
        struct node *c = n->kids[i];
        size_t nl = strlen(c->name);
        path[len] = '/';
        memcpy(path + len + 1, c->name, nl + 1);
        walk2(c, len + 1 + nl);
        free(c->buf); free(c->kids); /* node itself stays: the helper stack may still point to it */
    }
    path[len] = 0;
}

int main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "t:g:")) != -1) {
        if (opt == 't') nthreads = atoi(optarg);
        else if (opt == 'g') { needle = optarg; nlen = strlen(needle); }
        else return 2;
    }
    if (argc - optind != 2 || (nthreads != 1 && nthreads != 2) || (needle && !nlen)) {
        fprintf(stderr, "usage: %s [-t 1|2] [-g NEEDLE] MASKS ROOT\n", argv[0]); return 2;
    }
    char *mk = argv[optind], *root = argv[optind + 1];
    if (needle) carry_room = (nlen - 1 + 4095) / 4096 * 4096;
    read_masks(mk);
    static char obuf[1 << 16];
    setvbuf(stdout, obuf, _IOFBF, sizeof obuf);
    struct rlimit rl; getrlimit(RLIMIT_NOFILE, &rl); rl.rlim_cur = rl.rlim_max; setrlimit(RLIMIT_NOFILE, &rl);
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/') len--;
    memcpy(path, root, len); path[len] = 0;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) { perror(root); return 2; }
    if (!needle && nthreads == 2) {
        pthread_t th;
        struct node *r = calloc(1, sizeof *r);
        r->fd = fd;
        pthread_create(&th, NULL, helper, NULL);
        walk2(r, len);
        cpu_main = thread_cpu();
        pthread_mutex_lock(&qmu); atomic_store(&consumer_done, 1); pthread_cond_signal(&qcv); pthread_mutex_unlock(&qmu);
        pthread_join(th, NULL);
        fprintf(stderr, "dirs=%llu matched=%llu listed main=%llu helper=%llu waits=%llu cpu main=%.3f helper=%.3f\n", n_dirs, n_match,
                (unsigned long long)main_listed, (unsigned long long)helper_listed, (unsigned long long)main_waits, cpu_main, cpu_helper);
    } else if (needle && nthreads == 2) {
        jobs = mmap(NULL, (size_t)1 << 34, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        arena = mmap(NULL, (size_t)1 << 36, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (jobs == MAP_FAILED || arena == MAP_FAILED) { perror("mmap"); return 2; }
        pthread_t th;
        gbuf = grep_buffer();
        pthread_create(&th, NULL, grep_worker, (void *)1);
        walk1(fd, len, 0);
        double cw = thread_cpu();
        pthread_mutex_lock(&jmu); atomic_store(&walk_done, 1); pthread_cond_broadcast(&jcv); pthread_mutex_unlock(&jmu);
        grep_worker(NULL);
        pthread_join(th, NULL);
        size_t n = atomic_load(&published);
        for (size_t j = 0; j < n; j++)
            if (atomic_load(&jobs[j].state) == 2) { n_hits++; fwrite(arena + jobs[j].poff, 1, jobs[j].plen, stdout); fputc('\n', stdout); }
        fprintf(stderr, "dirs=%llu matched=%llu hits=%llu cpu walk=%.3f main=%.3f helper=%.3f\n", n_dirs, n_match, n_hits, cw, cpu_w[0], cpu_w[1]);
    } else {
        if (needle) gbuf = grep_buffer();
        walk1(fd, len, 0);
        fprintf(stderr, needle ? "dirs=%llu matched=%llu hits=%llu\n" : "dirs=%llu matched=%llu\n", n_dirs, n_match, n_hits);
    }
    fflush(stdout);
    return 0;
}
