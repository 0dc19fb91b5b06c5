/* Standard input, the terminal and its signals, the password prompt. */
#include "inspect.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static struct termios g_saved_tty, g_set_tty;
static volatile sig_atomic_t g_tty_changed;
static const char *g_prompt = ""; /* printed again after Ctrl-Z */

void restore_terminal(void) {
    if (g_tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
        g_tty_changed = 0;
    }
}

static int stops(int sig) { return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

/* A signal while the terminal is changed: the terminal comes back first, then
 * the signal does what it would have done. A stop gives the terminal back
 * while stopped and takes it again on return. */
static void on_signal(int sig) {
    int saved_errno = errno, changed = g_tty_changed;
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
    if (stops(sig)) {
        raise(SIGSTOP);
        if (changed) {
            tcsetattr(STDIN_FILENO, TCSANOW, &g_set_tty);
            (void)!write(STDERR_FILENO, g_prompt, strlen(g_prompt));
        }
        errno = saved_errno;
        return;
    }
    if (changed && sig != SIGPIPE) (void)!write(STDERR_FILENO, "\n", 1);
    signal(sig, SIG_DFL);
    raise(sig);
}

/* Every signal whose default action ends or stops the process (SIGKILL and
 * SIGSTOP cannot be caught; the real-time signals are added below). */
static const int tty_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGTSTP, SIGTTIN, SIGTTOU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
#define N_TTY_SIGNALS (sizeof tty_signals / sizeof tty_signals[0])
#ifdef SIGRTMIN
#define N_RT 64
#else
#define N_RT 0
#endif
static struct sigaction g_old_actions[N_TTY_SIGNALS + N_RT];
static int g_caught[N_TTY_SIGNALS + N_RT];

static int signal_no(size_t i) {
    if (i < N_TTY_SIGNALS) return tty_signals[i];
#ifdef SIGRTMIN
    int s = SIGRTMIN + (int)(i - N_TTY_SIGNALS);
    return s <= SIGRTMAX ? s : 0;
#else
    return 0;
#endif
}

/* Puts the terminal into `mode` until terminal_back(); signals restore it.
 * A signal that was ignored when the program started stays ignored. */
static void terminal_set(const struct termios *mode, const char *prompt) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART; /* the read goes on after Ctrl-Z */
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < N_TTY_SIGNALS + N_RT; i++) {
        int s = signal_no(i);
        g_caught[i] = 0;
        if (!s || sigaction(s, NULL, &g_old_actions[i]) != 0) continue;
        if (g_old_actions[i].sa_handler == SIG_IGN) continue;
        g_caught[i] = sigaction(s, &sa, NULL) == 0;
    }
    g_set_tty = *mode;
    g_prompt = prompt;
    g_tty_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_set_tty);
    fputs(prompt, stderr);
}

static void terminal_back(void) {
    restore_terminal();
    for (size_t i = 0; i < N_TTY_SIGNALS + N_RT; i++)
        if (g_caught[i]) sigaction(signal_no(i), &g_old_actions[i], NULL);
}

/* Reads standard input to its end; NULL with *why set on failure. At a
 * terminal the line discipline would cut a line at 4095 bytes and hand the
 * rest to the shell, so the paste is read byte by byte (no canonical mode)
 * up to Ctrl-D, and whatever is still pending then is dropped. */
char *read_all(size_t *len, const char **why) {
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
    cc_t eof = tty ? g_saved_tty.c_cc[VEOF] : 0, erase = tty ? g_saved_tty.c_cc[VERASE] : 0;
    if (tty) {
        struct termios raw = g_saved_tty;
        raw.c_lflag &= (tcflag_t)~ICANON; /* echo stays, control characters shown as ^X */
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal_set(&raw, "paste a token, a header line or a URL, then Ctrl-D\n");
    }
    /* room for MAX_INPUT_BYTES and one more, which tells that there is more */
    size_t cap = 4096, n = 0;
    char *buf = alloc_n(cap);
    *why = NULL;
    for (;;) {
        if (n + 1 >= cap && cap <= MAX_INPUT_BYTES) {
            size_t want = cap * 2 > MAX_INPUT_BYTES + 2 ? MAX_INPUT_BYTES + 2 : cap * 2;
            char *b = realloc(buf, want);
            if (!b) {
                *why = "does not fit in memory";
                break;
            }
            buf = b, cap = want;
        }
        if (n > MAX_INPUT_BYTES) {
            *why = "is longer than 16 MiB";
            break;
        }
        ssize_t got = read(STDIN_FILENO, buf + n, cap - 1 - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = "cannot be read";
            break;
        }
        if (got == 0) break;
        if (!tty) {
            n += (size_t)got;
            continue;
        }
        /* Ctrl-D ends the paste; the erase key takes back a byte */
        size_t end = n + (size_t)got, o = n;
        int done = 0;
        for (size_t i = n; i < end; i++) {
            if (eof && (cc_t)buf[i] == eof) {
                done = 1;
                break;
            }
            if (erase && (cc_t)buf[i] == erase) {
                /* the echo shows the key as ^? after the byte it takes back */
                if (o > 0) o--, (void)!write(STDERR_FILENO, "\b\b\b   \b\b\b", 9);
                continue;
            }
            buf[o++] = buf[i];
        }
        n = o;
        if (done) break;
    }
    if (tty) {
        tcflush(STDIN_FILENO, TCIFLUSH); /* nothing of the paste is left for the shell */
        terminal_back();
        fputc('\n', stderr);
    }
    if (*why) {
        free(buf);
        return NULL;
    }
    buf[n] = '\0';
    *len = n;
    return buf;
}

/* Reads one line of standard input into out (cap bytes), without echo at a
 * terminal, and drops whatever was typed after it. Returns its length, or
 * -1 when it does not fit (it is read to its end all the same). */
long read_password(char *out, size_t cap) {
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
    if (tty) {
        struct termios quiet = g_saved_tty;
        quiet.c_lflag &= (tcflag_t)~(ECHO | ECHONL);
        terminal_set(&quiet, "password: ");
    }
    size_t n = 0;
    int too_long = 0;
    for (;;) {
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        if (n + 1 < cap) out[n++] = c;
        else too_long = 1;
        c = 0;
    }
    while (n > 0 && out[n - 1] == '\r') n--;
    out[n] = '\0';
    if (tty) {
        tcflush(STDIN_FILENO, TCIFLUSH); /* what was typed after Enter is not for the shell */
        terminal_back();
        fputc('\n', stderr);
    }
    return too_long ? -1 : (long)n;
}
