// exec-words PROGRAM [WORD...]: becomes PROGRAM started with exactly the
// WORDs as its command line, none at all when none are given, so that a test
// can give tubeshow, under strace, a name that is not its path. It starts in
// a session of its own, without a controlling terminal, as under a service
// manager; and it dies with strace, which it would outlive otherwise.
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    if (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return 126;
    execv(argv[1], argv + 2);
    return 127;
}
