#include "viewer.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controls.hpp"
#include "write_all.hpp"

namespace outputs {

namespace {

// Kitty graphics: a query for a 1x1 picture (i=31, a=q); a terminal that
// has them answers ESC _ G i=31 ; OK ESC \, others ignore it.
constexpr auto kitty_query = bytes::join(bytes::APC, "Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA", bytes::ST);
constexpr auto kitty_ok = bytes::join(bytes::APC, "Gi=31;OK");
// XTWINOPS 16: the size of a character cell; the answer is CSI 6 ; h ; w t.
constexpr auto cell_query = bytes::join(bytes::CSI, "16t");
constexpr auto cell_answer = bytes::join(bytes::CSI, "6;");
// DA1, primary device attributes; the answer is CSI ? Ps ; ... c.
constexpr auto attributes_query = bytes::join(bytes::CSI, "c");
constexpr auto attributes_answer = bytes::join(bytes::CSI, "?");

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The parameters of the device attributes in `bytes`, as ";1;4;6;", or ""
// when the answer is not there whole.
std::string attributes_of(std::string_view bytes)
{
    const std::size_t start = bytes.find(attributes_answer);
    if (start == std::string_view::npos)
        return "";
    std::string parameters = ";";
    for (std::size_t i = start + attributes_answer.view().size(); i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == 'c')
            return parameters + ";";
        if ((c < '0' || c > '9') && c != ';')
            return "";
        parameters += c;
    }
    return "";
}

bool has_sixel(const std::string& attributes)
{
    return attributes.find(";4;") != std::string::npos;
}

// Whether a list of tmux's features, "a,b,c", has `feature`.
bool has_feature(std::string_view features, std::string_view feature)
{
    while (!features.empty()) {
        const std::size_t comma = features.find(',');
        if (features.substr(0, comma) == feature)
            return true;
        features.remove_prefix(comma == std::string_view::npos ? features.size() : comma + 1);
    }
    return false;
}

// The output of a command, run without a shell with standard input and
// standard error on /dev/null; "" when it cannot be run or fails.
std::string output_of(const char* const* argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);  // NOLINT
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n = 0; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(out[0]);
    int status = -1;
    while (spawned == 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "";
}

// Whether the kitty graphics query may be sent: not on the Linux console,
// which prints it, and not inside tmux or GNU screen, which take the APC
// string for a window title (tmux 3.3a and 3.5a alike) and answer no kitty
// query of their own.
bool asks_kitty(const Environment& environment)
{
    return environment.term != "linux" && !environment.tmux && !environment.term.starts_with("screen");
}

// What `tmux display-message -p '#{client_termfeatures}'` prints, without its
// line feed; "" when tmux cannot be run or fails.
std::string tmux_client_features()
{
    const char* const argv[] = {"tmux", "display-message", "-p", "#{client_termfeatures}", nullptr};
    std::string features = output_of(argv);
    while (!features.empty() && (features.back() == '\n' || features.back() == '\r'))
        features.pop_back();
    return features;
}

}  // namespace

std::optional<Output> output_named(std::string_view name)
{
    if (name == "sixel")
        return Output::sixel;
    if (name == "kitty")
        return Output::kitty;
    if (name == "iterm")
        return Output::iterm;
    if (name == "symbols")
        return Output::symbols;
    return std::nullopt;
}

Environment environment_of_process()
{
    const bool tmux = std::getenv("TMUX") != nullptr;
    return {variable("TERM"),
            variable("TERM_PROGRAM"),
            variable("LC_TERMINAL"),
            variable("COLORTERM"),
            tmux,
            tmux ? tmux_client_features() : ""};
}

std::string queries(const Environment& environment)
{
    std::string text;
    if (asks_kitty(environment))
        text += kitty_query;
    text += cell_query;
    text += attributes_query;
    return text;
}

Answers ask(int tty, const Environment& environment, int milliseconds)
{
    Answers answers;
    answers.terminal = true;
    if (write_all(tty, queries(environment)) != 0)
        return answers;
    answers.asked = true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (attributes_of(answers.bytes).empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd in{tty, POLLIN, 0};
        const int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(tty, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answers.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    answers.answered = !attributes_of(answers.bytes).empty();
    return answers;
}

bool cell_size_of(const Answers& answers, int& width, int& height)
{
    const std::size_t start = answers.bytes.find(cell_answer);
    if (start == std::string::npos)
        return false;
    char end = 0;
    return std::sscanf(answers.bytes.c_str() + start + cell_answer.view().size(), "%d;%d%c", &height, &width, &end) ==
               3 &&
           end == 't' && width > 0 && height > 0;
}

Choice choose(const Answers& answers, const Environment& environment)
{
    const std::string attributes = attributes_of(answers.bytes);
    const bool client_sixel = has_feature(environment.tmux_features, "sixel");
    if (has_sixel(attributes) && !environment.tmux)
        return {Output::sixel, "sixel images: the terminal has sixel (a 4 in its attributes)"};
    if (has_sixel(attributes) && client_sixel)
        return {Output::sixel, "sixel images: tmux and the terminal of its client have sixel"};
    if (answers.bytes.find(kitty_ok) != std::string::npos)
        return {Output::kitty, "kitty images: the terminal answers the kitty graphics query"};
    if (environment.term_program == "iTerm.app")
        return {Output::iterm, "iTerm2 images: TERM_PROGRAM is iTerm.app"};
    if (environment.lc_terminal == "iTerm2")
        return {Output::iterm, "iTerm2 images: LC_TERMINAL is iTerm2"};

    const std::string who = environment.tmux ? "tmux" : "the terminal";
    std::string why = "colour symbols: ";
    if (!answers.terminal)
        why += "standard output is not a terminal";
    else if (!answers.asked)
        why += "the terminal could not be asked";
    else if (!answers.answered)
        why += who + " did not answer its queries in time";
    else if (has_sixel(attributes))
        why += "tmux has sixel, its client's terminal has not";
    else
        why += who + " has no sixel, kitty or iTerm2";
    return {Output::symbols, why};
}

Colours colours_of(const Environment& environment)
{
    if (environment.colorterm == "truecolor" || environment.colorterm == "24bit")
        return Colours::direct;
    // tmux passes 24-bit colour on where its client's terminal has it.
    if (environment.tmux && has_feature(environment.tmux_features, "RGB"))
        return Colours::direct;
    if (environment.term == "linux" || environment.term == "vt100" || environment.term == "vt220")
        return Colours::palette_16;
    return Colours::palette_256;
}

}  // namespace outputs
