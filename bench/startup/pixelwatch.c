/* Watches what a program's window shows, for the start-up benchmark: polls
 * the X server every millisecond or so for the top-level windows of the
 * process PID (by their _NET_WM_PID) and prints, on standard output, one line
 * when the window is first seen mapped and one each time the colour of the
 * pixel a few pixels in from its bottom-left corner changes:
 *
 *   <ms> mapped <width>x<height>
 *   <ms> pixel <rrggbb>
 *
 * with <ms> on CLOCK_MONOTONIC (the clock of Node's process.hrtime). It runs
 * until it is killed or the window has been gone for a second.
 *
 *   pixelwatch PID
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0; /* a window may go away between two requests */
}

static long pid_of(Display *d, Window w, Atom net_wm_pid) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data && n == 1 && format == 32)
    pid = *(long *)data;
  if (data) XFree(data);
  return pid;
}

/* The largest viewable top-level window of `pid`, or 0. */
static Window window_of(Display *d, long pid, Atom net_wm_pid, int *width, int *height) {
  Window root_ret, parent, *kids = NULL, best = 0;
  unsigned int n = 0;
  long best_area = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return 0;
  for (unsigned int i = 0; i < n; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (pid_of(d, kids[i], net_wm_pid) != pid) continue;
    if ((long)a.width * a.height > best_area) {
      best = kids[i];
      best_area = (long)a.width * a.height;
      *width = a.width;
      *height = a.height;
    }
  }
  if (kids) XFree(kids);
  return best;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PID\n", argv[0]);
    return 2;
  }
  long pid = strtol(argv[1], NULL, 10);
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "pixelwatch: no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  setvbuf(stdout, NULL, _IOLBF, 0);
  Window seen = 0;
  unsigned long last = (unsigned long)-1;
  double gone_since = 0;
  struct timespec pause = {0, 1000000};
  for (;;) {
    int w = 0, h = 0;
    Window win = window_of(d, pid, net_wm_pid, &w, &h);
    if (!win) {
      if (seen && gone_since == 0) gone_since = now_ms();
      if (seen && now_ms() - gone_since > 1000) return 0;
      nanosleep(&pause, NULL);
      continue;
    }
    gone_since = 0;
    if (win != seen) {
      seen = win;
      last = (unsigned long)-1;
      printf("%.3f mapped %dx%d\n", now_ms(), w, h);
    }
    XImage *img = w > 8 && h > 8 ? XGetImage(d, win, 4, h - 5, 1, 1, AllPlanes, ZPixmap) : NULL;
    if (img) {
      unsigned long px = XGetPixel(img, 0, 0) & 0xffffff;
      XDestroyImage(img);
      if (px != last) {
        last = px;
        printf("%.3f pixel %06lx\n", now_ms(), px);
      }
    }
    nanosleep(&pause, NULL);
  }
}
