#include "volume/volume_prompt.h"

#include "platform/platform.h"

namespace {

// Answers that are no answer before the question is given up.
constexpr int MOST_QUESTIONS = 5;
// The longest answer taken (a name to follow "n ").
constexpr std::size_t ANSWER_MAX = 4096;

// Reads one line from the terminal `fd` (without its line feed). Returns false at its end.
bool read_answer(int fd, std::string* answer) {
    answer->clear();
    char buffer[ANSWER_MAX];
    // A terminal gives one line per read; what a read gives up to a line feed is the answer.
    const long n = platform_read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (long i = 0; i < n && buffer[i] != '\n' && buffer[i] != '\r'; ++i)
        answer->push_back(buffer[i]);
    return true;
}

}  // namespace

bool ask_next_volume(int number, std::string* name, Messages& messages) {
    const int fd = platform_open_terminal();
    if (fd < 0) return false;
    bool answered = false;
    bool quit = false;
    std::string answer;
    for (int asked = 0; asked < MOST_QUESTIONS && !answered && !quit; ++asked) {
        messages.say(Msg::volume_prompt, number, *name);
        if (!read_answer(fd, &answer)) break;
        if (answer.empty() || answer == "y") {
            answered = true;
        } else if (answer.size() > 2 && answer[0] == 'n' && answer[1] == ' ') {
            *name = answer.substr(2);
            answered = true;
        } else if (answer == "q") {
            quit = true;
        } else {
            messages.say(Msg::volume_prompt_help);
        }
    }
    (void)platform_close(fd);  // read only
    return answered;
}
