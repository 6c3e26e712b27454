// exec-words PROGRAM [WORD...]: becomes PROGRAM started with exactly the
// WORDs as its command line, none at all when none are given; so that a test
// can give tubeshow, under strace, a name that is not its path.
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    execv(argv[1], argv + 2);
    return 127;
}
