/* jobs.c - a batch shared among worker processes: each takes the next task
   (files converted one after another) as it becomes free, and hands each
   file's text, messages and success back; the parent shows them in the
   batch's order, as one process converting the files in turn would. Worker
   processes rather than threads: the rendering library serves one thread. */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE  /* MAP_ANONYMOUS */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "tyview.h"

/* What a worker sends: that it started a task, or one file's result (then
   `outsize` bytes of text and `msgsize` bytes of messages). */
enum { STARTED = 1, RESULT = 2 };
typedef struct record {
  int32_t kind, task, file, ok;
  uint64_t outsize, msgsize;
} record;

typedef struct result {
  int ready, ok;
  char *out, *messages;
  size_t outsize, msgsize;
} result;

typedef struct worker {
  pid_t pid;
  int fd;    /* its results, or -1 once it ended */
  int task;  /* the task it is on, or -1 */
} worker;

static int writeall(int fd, const void *data, size_t size) {
  const char *p = data;
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

static int readall(int fd, void *data, size_t size) {
  char *p = data;
  while (size) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

/* One file converted into memory: its result. */
static void convertone(const tyview_jobs *j, int file, tyview_names *names, result *r) {
  FILE *out, *messages;
  memset(r, 0, sizeof *r);
  out = open_memstream(&r->out, &r->outsize);
  messages = open_memstream(&r->messages, &r->msgsize);
  if (out && messages) {
    r->ok = j->convert(j->data, file, out, messages, names);
  } else {
    r->ok = 0;
  }
  if (out) fclose(out);
  if (messages) fclose(messages);
  if (!out || !messages) {
    free(r->out);
    free(r->messages);
    r->out = NULL;
    r->outsize = 0;
    r->messages = strdup("tyview: out of memory\n");
    r->msgsize = r->messages ? strlen(r->messages) : 0;
  }
  r->ready = 1;
}

/* A worker: tasks until none is left, each file's result sent on `fd`. */
static void work(const tyview_jobs *j, int *next, int fd) {
  int task, k;
  for (;;) {
    record head;
    task = __atomic_fetch_add(next, 1, __ATOMIC_RELAXED);
    if (task >= j->tasks) break;
    memset(&head, 0, sizeof head);
    head.kind = STARTED;
    head.task = task;
    if (!writeall(fd, &head, sizeof head)) break;
    {
      tyview_names names;
      memset(&names, 0, sizeof names);
      for (k = j->taskfirst[task]; k < j->taskfirst[task + 1]; k++) {
        result r;
        int sent;
        convertone(j, j->order[k], &names, &r);
        head.kind = RESULT;
        head.file = j->order[k];
        head.ok = r.ok;
        head.outsize = r.outsize;
        head.msgsize = r.msgsize;
        sent = writeall(fd, &head, sizeof head) && writeall(fd, r.out, r.outsize) &&
               writeall(fd, r.messages, r.msgsize);
        free(r.out);
        free(r.messages);
        if (!sent) {
          tyview_freenames(&names);
          return;
        }
      }
      tyview_freenames(&names);
    }
  }
}

/* Starts a worker; 0 when it cannot be started. Its SIGINT is the default
   one: the parent alone gives the terminal back and says so. */
static int start(const tyview_jobs *j, int *next, worker *w, const worker *others, int count) {
  int fds[2], i;
  if (pipe(fds) != 0) return 0;
  fflush(stdout);
  fflush(stderr);
  w->pid = fork();
  if (w->pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  if (w->pid == 0) {
    struct sigaction old;
    close(fds[0]);
    for (i = 0; i < count; i++)
      if (others[i].fd >= 0) close(others[i].fd);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGTERM);  /* not left converting for a parent gone */
#endif
    if (sigaction(SIGINT, NULL, &old) == 0 && old.sa_handler == tyview_interrupted)
      signal(SIGINT, SIG_DFL);
    work(j, next, fds[1]);
    _exit(0);
  }
  close(fds[1]);
  w->fd = fds[0];
  w->task = -1;
  return 1;
}

/* Reads one record of worker w into the results; 0 at its end. */
static int take(const tyview_jobs *j, worker *w, result *results) {
  record head;
  result *r;
  if (!readall(w->fd, &head, sizeof head)) return 0;
  if (head.kind == STARTED) {
    w->task = head.task;
    return 1;
  }
  if (head.kind != RESULT || head.file < 0 || head.file >= j->files) return 0;
  r = &results[head.file];
  r->out = malloc(head.outsize + 1);
  r->messages = malloc(head.msgsize + 1);
  if (!r->out || !r->messages || !readall(w->fd, r->out, head.outsize) ||
      !readall(w->fd, r->messages, head.msgsize)) {
    free(r->out);
    free(r->messages);
    r->out = r->messages = NULL;
    return 0;
  }
  r->outsize = head.outsize;
  r->msgsize = head.msgsize;
  r->ok = head.ok;
  r->ready = 1;
  /* The task is done once its last file is back. */
  if (w->task >= 0 && head.file == j->order[j->taskfirst[w->task + 1] - 1]) w->task = -1;
  return 1;
}

/* Shows the results that are ready, in order from *shown on. */
static void showready(const tyview_jobs *j, result *results, int *shown, int *failed) {
  while (*shown < j->files && results[*shown].ready) {
    result *r = &results[*shown];
    if (!j->show(j->data, *shown, r->ok, r->out, r->outsize, r->messages, r->msgsize)) ++*failed;
    free(r->out);
    free(r->messages);
    r->out = r->messages = NULL;
    ++*shown;
  }
}

/* A worker ended: the files of the task it was on that never came back fail
   with its cause. */
static void ended(const tyview_jobs *j, worker *w, result *results) {
  int status = 0, k;
  close(w->fd);
  w->fd = -1;
  while (waitpid(w->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (w->task < 0) return;
  for (k = j->taskfirst[w->task]; k < j->taskfirst[w->task + 1]; k++) {
    result *r = &results[j->order[k]];
    char why[256];
    if (r->ready) continue;
    if (WIFSIGNALED(status))
      snprintf(why, sizeof why, "tyview: %s: the conversion ended with signal %d\n",
               j->names[j->order[k]], WTERMSIG(status));
    else
      snprintf(why, sizeof why, "tyview: %s: the conversion ended before its result\n",
               j->names[j->order[k]]);
    r->messages = strdup(why);
    r->msgsize = r->messages ? strlen(r->messages) : 0;
    r->out = NULL;
    r->outsize = 0;
    r->ok = 0;
    r->ready = 1;
  }
  w->task = -1;
}

int tyview_runjobs(const tyview_jobs *j, int processes) {
  int *next, i, started = 0, shown = 0, failed = 0, task;
  worker *workers;
  result *results;
  struct pollfd *polls;
  if (processes > j->tasks) processes = j->tasks;
  next = mmap(NULL, sizeof *next, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (next == MAP_FAILED) next = NULL;
  workers = calloc((size_t)processes, sizeof *workers);
  results = calloc((size_t)j->files, sizeof *results);
  polls = calloc((size_t)processes, sizeof *polls);
  if (!results) {
    fprintf(stderr, "tyview: out of memory\n");
    return j->files;
  }
  if (next) *next = 0;
  while (next && workers && polls && started < processes &&
         start(j, next, &workers[started], workers, started))
    started++;
  for (;;) {
    int n = 0, k = 0;
    for (i = 0; i < started; i++)
      if (workers[i].fd >= 0) {
        polls[n].fd = workers[i].fd;
        polls[n].events = POLLIN;
        polls[n].revents = 0;
        n++;
      }
    if (n == 0) break;
    if (poll(polls, (nfds_t)n, -1) < 0) {
      if (errno == EINTR) continue;
      for (i = 0; i < started; i++)
        if (workers[i].fd >= 0) ended(j, &workers[i], results);
      break;
    }
    for (i = 0; i < started; i++) {
      if (workers[i].fd < 0) continue;
      if (polls[k++].revents && !take(j, &workers[i], results)) ended(j, &workers[i], results);
    }
    showready(j, results, &shown, &failed);
  }
  /* What no worker gave back (none could be started, or one ended before it
     took its task up) is converted here. */
  for (task = 0; task < j->tasks; task++) {
    tyview_names names;
    int k;
    memset(&names, 0, sizeof names);
    for (k = j->taskfirst[task]; k < j->taskfirst[task + 1]; k++)
      if (!results[j->order[k]].ready) convertone(j, j->order[k], &names, &results[j->order[k]]);
    tyview_freenames(&names);
    showready(j, results, &shown, &failed);
  }
  free(polls);
  free(workers);
  free(results);
  if (next) munmap(next, sizeof *next);
  return failed;
}
