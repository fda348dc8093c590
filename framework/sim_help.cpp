// The structured help: the parser of help documents, the topic tree, and its
// flat and interactive display.

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "host/sim_fio.h"
#include "scp.h"
#include "scp_help.h"
#include "sim_output.h"

namespace {

constexpr unsigned PARAM_MAX = 99;            // parameter numbers 1..99
// Bounds the queue of blocks in HelpParser. A block whose text names itself with %nH would
// otherwise queue itself again without end.
constexpr size_t BLOCK_MAX = 100;             // the document and its %nH blocks
constexpr size_t NEAR_MAX = 15;               // characters quoted in an error
constexpr int ANSWER_SIZE = 640;              // an interactive answer

const char *const navigation_text =
    "    This help command provides hierarchical help.  To see more information,\n"
    "    type an offered subtopic name.  To move back a level, just type <CR>.\n"
    "    To review the current topic/subtopic, type \"?\".\n"
    "    To view all subtopics, type \"*\".\n"
    "    To exit help at any time, type EXIT.\n";

// The parameters of one help call, taken from the caller's argument list
// only as far as the document refers to them.
class HelpParams {
public:
    explicit HelpParams(const std::vector<const char *> &fixed) : taken_(fixed) {}
    // Keeps a pointer to the caller's list, not a copy, so the list must stay open until parsing
    // is over. Each variadic argument is read as a const char *, so callers have to pass strings.
    explicit HelpParams(va_list *args) : args_(args) {}

    // Parameter n (1-based), or NULL.
    const char *get(unsigned n)
    {
        // An argument list can be read just forwards and once, so values are kept as they are
        // taken: a document that asks for parameter 3 first reads 1, 2 and 3, and a later request
        // for 1 is answered from taken_. With a fixed list args_ is NULL and the missing entries
        // become NULL. n must be at least 1, and the caller must pass as many arguments as the
        // highest number the document uses.
        while (taken_.size() < n)
            taken_.push_back(args_ ? va_arg(*args_, const char *) : nullptr);
        return taken_[n - 1];
    }

private:
    std::vector<const char *> taken_;
    va_list *args_ = nullptr;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// A title as shown and matched: without a generated topic's "$", blanks and
// tabs as "_".
std::string shown_title(const help_topic *topic, bool underscores)
{
    // Works on a copy; the stored title keeps its "$". Turning blanks into "_" lets a title of
    // several words be typed as one word, and leaves its length unchanged.
    std::string title = topic->title;
    if (topic->flags & HELP_TOPIC_GENERATED)
        title.erase(0, 1);
    if (underscores)
        for (char &c : title)
            if (is_blank(c))
                c = '_';
    return title;
}

std::string upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which a plain char above 127 may give.
    for (char &c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------------------
// Parser

class HelpParser {
public:
    HelpParser(DEVICE *dev, UNIT *unit, HelpParams &params, HELP_PARSE_ERROR *error)
        : dev_(dev), unit_(unit), params_(params), error_(error)
    {
    }

    // Builds the tree below top, whose title and label the caller sets. Nothing is reset between
    // calls except per block, so a parser object serves one document.
    bool parse(help_topic *top, const char *help)
    {
        current_ = top;
        blocks_.push_back(help ? help : "");
        // The loop goes by index because text_line may append to blocks_ while a block is being
        // read, which can move the vector's storage. A block added by %nH is thus parsed after
        // those already queued, not at the place of the escape. current_ carries over, so its
        // first text lines join the last topic of the block before it, and its headings must fit
        // that topic's level.
        for (size_t b = 0; b < blocks_.size(); ++b)
            if (!parse_block(b))
                return false;
        return true;
    }

private:
    // Records the position and up to NEAR_MAX characters from at, stopping at the line's end.
    // Returns false so that callers can write "return fail(...)".
    bool fail(const char *message, const char *at)
    {
        error_->status = SCPE_ARG;
        error_->block = block_number_;
        error_->line = line_number_;
        error_->message = message;
        error_->near.clear();
        for (size_t i = 0; at && at[i] && at[i] != '\n' && i < NEAR_MAX; ++i)
            error_->near += at[i];
        return false;
    }

    bool parse_block(size_t index)
    {
        block_number_ = static_cast<unsigned>(index + 1);
        line_number_ = 0;
        // A topic dropped at the end of one block does not swallow the start of the next; that
        // text goes to the last topic that was kept.
        skipping_ = false;
        for (const char *line = blocks_[index]; *line;) {
            const char *end = strchr(line, '\n');
            if (!end)
                end = line + strlen(line);
            ++line_number_;
            bool ok = true;
            // Headings are tested before skipping_, since a heading is what ends a dropped topic.
            // While skipping, other lines are not checked at all; otherwise an empty line or one
            // starting with a tab is an error, and a blank line in the help must hold at least one
            // space.
            if (isdigit(static_cast<unsigned char>(*line)))
                ok = heading(line, end);
            else if (skipping_ || *line == ';')
                ;   // text of a dropped topic, or a comment
            else if (*line == ' ' || *line == '+')
                ok = text_line(line, end);
            else
                ok = fail("Unknown line type", line);
            if (!ok)
                return false;
            // Steps over the newline, or stays on the final NUL so that the loop ends when the
            // last line has no newline.
            line = *end ? end + 1 : end;
        }
        return true;
    }

    // Adds a topic for a line such as "2 Set commands" or "2 ?3 Set commands". The second form
    // keeps the topic if parameter 3 is on. current_ moves to the new topic, and the text lines
    // that follow are added there.
    bool heading(const char *line, const char *end)
    {
        const char *p = line;
        unsigned level = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            // Stops growing before the number can overflow; the surplus digits are still consumed,
            // and a level that large fails the contiguity test below.
            if (level < 1000000)
                level = level * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (level == 0)
            return fail("Invalid topic heading", line);
        if (skipping_) {
            // With a dropped heading at level 2, a level 3 heading is dropped too, while the next
            // one at level 1 or 2 ends the skipping and is handled normally.
            if (level > skip_level_)
                return true;   // a subtopic of the dropped topic
            skipping_ = false;
        }
        // Measured against the last topic kept. From level 2 a heading may go to 3 or back to any
        // lower level, but a jump to 4 is refused because it would have no parent.
        if (level > current_->level + 1)
            return fail("Level not contiguous", line);
        while (p < end && is_blank(*p))
            ++p;
        if (p == end)
            return fail("Missing topic name", p);
        const char *name = p;
        const char *name_end = end;
        // Also removes characters is_blank does not cover, such as a carriage return before the
        // newline. If nothing but those follows the level, the name comes out empty and is refused
        // below.
        while (name_end > name && isspace(static_cast<unsigned char>(name_end[-1])))
            --name_end;
        if (name_end == name)
            return fail("Null topic name", name);
        if (*name == '?') {
            const char *q = name + 1;
            unsigned n = 0;
            // Reading stops once n passes PARAM_MAX, so a long number cannot overflow: "?100" ends
            // with n at 100 and is refused, as are "?0" and a "?" without digits.
            while (isdigit(static_cast<unsigned char>(*q)) && n <= PARAM_MAX)
                n = n * 10 + static_cast<unsigned>(*q++ - '0');
            if (q == name + 1 || n == 0 || n > PARAM_MAX ||
                isdigit(static_cast<unsigned char>(*q)))
                return fail("Invalid parameter number", name);
            while (q < name_end && is_blank(*q))
                ++q;
            if (q == name_end)
                return fail("Missing topic name", q);
            const char *value = params_.get(n);
            // Only the first character counts: "T", "true" and "1" keep the topic, while NULL, an
            // empty string, "0" or "yes" drop it.
            if (!value || (*value != 'T' && *value != 't' && *value != '1')) {
                // current_ stays where it was, so the next kept heading is placed as if the
                // dropped one had not been written.
                skipping_ = true;
                skip_level_ = level;
                return true;
            }
            name = q;
        }
        // Climbs to the new topic's parent. From a level 3 topic, a level 2 heading passes the
        // topics at 3 and 2 and stops at level 1. The climb needs the root's level to be below 1,
        // the lowest level a heading can have.
        while (current_->level >= level)
            current_ = current_->parent;
        auto topic = std::make_unique<help_topic>();
        topic->level = level;
        topic->title.assign(name, name_end);
        topic->parent = current_;
        // Must run before the topic joins children, as the count gives its number: the second
        // topic under the root is "1.2" and its first subtopic "1.2.1".
        topic->label = current_->label + "." + std::to_string(current_->children.size() + 1);
        if (topic->title[0] == '$')
            topic->flags |= HELP_TOPIC_GENERATED;
        // Keeps the widest title among the children, without the "$", for the columns of
        // show_topic.
        current_->child_title_width =
            std::max(current_->child_title_width, shown_title(topic.get(), false).size());
        current_->children.push_back(std::move(topic));
        // The pushed unique_ptr has left topic empty, so the address is taken from the tree, which
        // now owns the node.
        current_ = current_->children.back().get();
        return true;
    }

    // Adds one line to the current topic with its escapes expanded. Text ahead of the first
    // heading goes to the root. The margin is four spaces plus four for each leading "+", so "++
    // text" is indented by 12; blanks after the "+" signs are dropped.
    bool text_line(const char *line, const char *end)
    {
        const char *p = line;
        size_t indent = 4;
        while (*p == '+') {
            indent += 4;
            ++p;
        }
        while (p < end && is_blank(*p))
            ++p;
        std::string margin(indent, ' ');
        std::string out = margin;
        for (; p < end; ++p) {
            if (*p != '%') {
                out += *p;
                continue;
            }
            // p moves to the character after the "%", and each accepted branch leaves it on the
            // last character of the escape for the loop's ++p to pass. A "%" at the end of the
            // line meets the newline or NUL there and is refused as invalid.
            const char *escape = p++;
            // "%+" gives a text that starts with a plus sign, which would otherwise count as
            // indentation.
            if (*p == '%' || *p == '+') {
                out += *p;
            } else if (*p == 'D') {
                out += dev_ ? dev_->name : "";
            } else if (*p == 'S') {
                out += simulator_name;
            } else if (*p == 'U') {
                out += dev_ ? dev_->name : "";
                // Without a device or a unit the number is 0.
                out += std::to_string(dev_ && unit_ ? unit_number(dev_, unit_) : 0);
            } else if (isdigit(static_cast<unsigned char>(*p))) {
                unsigned n = 0;
                while (isdigit(static_cast<unsigned char>(*p)) && n <= PARAM_MAX)
                    n = n * 10 + static_cast<unsigned>(*p++ - '0');
                // After the number there must be "H", to queue the parameter as a further block,
                // or "s", to insert it here. "%12s" inserts parameter 12; "%0s" and "%100s" are
                // refused.
                if (n == 0 || n > PARAM_MAX || (*p != 'H' && *p != 's'))
                    return fail("Invalid escape", escape);
                const char *value = params_.get(n);
                if (*p == 'H') {
                    if (blocks_.size() >= BLOCK_MAX)
                        return fail("Too many blocks", escape);
                    // A NULL parameter adds no block, so a caller can leave out an optional part
                    // of the help.
                    if (value)
                        blocks_.push_back(value);
                } else {
                    // Further lines of the inserted text keep this line's
                    // indentation.
                    for (const char *v = value ? value : ""; *v; ++v) {
                        // Copied as it is: a "%" inside the inserted text is not expanded. A
                        // newline that ends the value gets no margin, and NULL inserts nothing.
                        out += *v;
                        if (*v == '\n' && v[1])
                            out += margin;
                    }
                }
            } else {
                return fail("Invalid escape", escape);
            }
        }
        out += '\n';
        current_->text += out;
        return true;
    }

    DEVICE *dev_;
    UNIT *unit_;
    HelpParams &params_;
    HELP_PARSE_ERROR *error_;
    // Topic that receives text lines; the tree owns it.
    help_topic *current_ = nullptr;
    // The document first, then the %nH parameters in the order met. These are the callers'
    // pointers, so the strings must outlive the parse.
    std::vector<const char *> blocks_;
    unsigned block_number_ = 0;
    unsigned line_number_ = 0;
    bool skipping_ = false;      // under a conditional heading that is off
    // Level of the dropped heading; meaningful while skipping_ is set.
    unsigned skip_level_ = 0;
};

// Builds the root and parses the document under it. Returns NULL with *error filled in on failure,
// and a partly built tree is freed on the way out.
std::unique_ptr<help_topic> parse_document(DEVICE *dev, UNIT *unit, uint32_t flags,
                                           const char *help, HelpParams &params,
                                           HELP_PARSE_ERROR *error)
{
    std::unique_ptr<help_topic> top(new (std::nothrow) help_topic);
    if (!top) {
        *error = HELP_PARSE_ERROR{SCPE_MEM, 0, 0, "No memory", {}};
        return nullptr;
    }
    // The root's title begins every path shown in prompts and opens the help's first line.
    top->title = upper(dev ? dev->name : simulator_name);
    if (flags & HELP_ATTACH)
        top->title += " ATTACH";
    top->label = "1";
    HelpParser parser(dev, unit, params, error);
    try {
        if (!parser.parse(top.get(), help))
            return nullptr;
    } catch (const std::bad_alloc &) {
        *error = HELP_PARSE_ERROR{SCPE_MEM, 0, 0, "No memory", {}};
        return nullptr;
    }
    return top;
}

// ---------------------------------------------------------------------------
// Display

class HelpSession {
public:
    HelpSession(FILE *st, DEVICE *dev) : st_(st), dev_(dev) {}

    // A generated topic: its title, then the device's listing without its
    // heading lines, indented.
    void print_generated(const help_topic *topic)
    {
        std::string title = shown_title(topic, false);
        out_fprintf(st_, "%s\n", title.c_str());
        sim_status (*listing)(FILE *, DEVICE *, int32_t) = nullptr;
        int skip = 0;
        // The title must match exactly, case included. Any other generated title prints just its
        // own line, as does a help call without a device. skip is the number of heading lines the
        // listing starts with.
        if (title == "Registers") {
            listing = help_print_registers;
            skip = 1;
        } else if (title == "Set commands") {
            listing = help_print_set_commands;
            skip = 3;
        } else if (title == "Show commands") {
            listing = help_print_show_commands;
            skip = 3;
        }
        if (!listing || !dev_)
            return;
        std::string error;
        // The listing functions write to a FILE, so their output goes through a temporary file,
        // where it can be read back line by line to drop the heading and add the indentation.
        FILE *tmp = host_temp_file("tavi", &error);
        if (!tmp) {
            out_fprintf(st_, "Unable to create temporary file: %s\n", error.c_str());
            return;
        }
        listing(tmp, dev_, 1);
        rewind(tmp);
        char line[CMD_LINE_SIZE];
        for (int n = 0; fgets(line, sizeof line, tmp); ++n) {
            if (n < skip)
                continue;
            out_fprintf(st_, "%s%s", line[0] && line[0] != '\n' ? "    " : "", line);
        }
        fclose(tmp);
    }

    // Prints the topic and then its subtopics, depth first, so the labels come out in document
    // order: 1, 1.1, 1.1.1, 1.2.
    void print_flat(const help_topic *topic)
    {
        if (topic->flags & HELP_TOPIC_GENERATED) {
            // No newline after the label: print_generated puts the title on the same line and ends
            // it.
            out_fprintf(st_, "\n%s ", topic->label.c_str());
            print_generated(topic);
        } else {
            out_fprintf(st_, "\n%s %s\n", topic->label.c_str(), topic->title.c_str());
            out_fprintf(st_, "%s", topic->text.c_str());
        }
        for (const auto &child : topic->children)
            print_flat(child.get());
    }

    void show_topic(const help_topic *topic)
    {
        if (topic->flags & HELP_TOPIC_GENERATED) {
            print_generated(topic);
        } else {
            out_fprintf(st_, "\n%s\n", topic->title.c_str());
            out_fprintf(st_, "%s", topic->text.c_str());
        }
        if (topic->children.empty())
            return;
        out_fprintf(st_, "\n    Additional information available:\n\n");
        int width = static_cast<int>(topic->child_title_width);
        size_t column = 0;
        for (const auto &child : topic->children) {
            // Each entry takes four spaces plus the widest title. With a width of 16 an entry
            // takes 20 columns, so four fill a line to exactly 80; the fifth would reach 100 and
            // starts a new line at 20.
            column += 4 + topic->child_title_width;
            if (column > 80) {
                column = 4 + topic->child_title_width;
                out_fprintf(st_, "\n");
            }
            out_fprintf(st_, "    %-*s", width, shown_title(child.get(), true).c_str());
        }
        out_fprintf(st_, "\n\n");
    }

    // The titles from the top down, separated by blanks.
    static std::string path(const help_topic *topic, bool underscores)
    {
        std::string text = shown_title(topic, underscores);
        // Puts each parent in front of the text so far, ending at the root, whose parent is NULL.
        for (const help_topic *t = topic->parent; t; t = t->parent)
            text = shown_title(t, underscores) + " " + text;
        return text;
    }

    void navigation()
    {
        out_fprintf(st_, "\n");
        out_fprintf(st_, "%s", navigation_text);
    }

    // The interactive walk from topic; answers come from input.
    void interact(help_topic *top, help_topic *topic, FILE *input)
    {
        std::deque<std::string> pending;   // words typed on one line
        for (;;) {
            // A line is split into words that are used up one at a time, so "A B" goes down two
            // levels before the next prompt. A line without words queues one empty word, which
            // means one level up.
            if (pending.empty()) {
                std::string prompt = path(topic, false) + " " +
                                     (topic->children.empty() ? "? " : "Subtopic? ");
                char line[ANSWER_SIZE];
                // When no line can be read the session ends.
                if (!read_input_line(prompt.c_str(), line, sizeof line, input))
                    return;
                char word[ANSWER_SIZE];
                for (const char *p = skip_spaces(line); *p;) {
                    p = scan_token(p, word, sizeof word, 0, true, false, 0);
                    pending.emplace_back(word);
                }
                if (pending.empty())
                    pending.emplace_back();
            }
            std::string word = pending.front();
            pending.pop_front();
            // These words, "*", "?" and "HELP" are tested before the topics, so a subtopic with
            // exactly such a title cannot be opened here by its full name.
            if (word == "EXIT" || word == "QUIT")
                return;
            if (word.empty() || word == "*") {
                if (word == "*")
                    print_flat(topic);
                // The root has no parent to return to, so going up from it ends the help. "*" goes
                // up as well, after printing.
                if (topic == top)
                    return;
                topic = topic->parent;
                continue;
            }
            if (word == "?") {
                show_topic(topic);
                continue;
            }
            if (word == "HELP") {
                navigation();
                continue;
            }
            if (topic->children.empty()) {
                out_fprintf(st_, "No additional help at this level.\n");
                // The remaining words were meant for a topic that was not reached, so they are
                // dropped and the user is prompted again. The same holds after a failed match
                // below.
                pending.clear();
                continue;
            }
            int match = help_match_topic(topic, word.c_str());
            if (match <= 0) {
                if (match == -1)
                    out_fprintf(st_, "%s is ambiguous, please type more of the topic name\n",
                                word.c_str());
                else
                    out_fprintf(st_, "Help for %s is not available\n", word.c_str());
                pending.clear();
                continue;
            }
            // help_match_topic counts from 1, hence the subtraction.
            topic = topic->children[static_cast<size_t>(match - 1)].get();
            show_topic(topic);
        }
    }

private:
    FILE *st_;
    DEVICE *dev_;
};

// The common body of the public calls: parses the whole document, follows words down the tree,
// then shows the topic reached. interactive is 0 for flat output, positive for the interactive
// form, or negative to let the console decide.
sim_status run_help(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags, const char *help,
                    const char *words, HelpParams &params, FILE *input, int interactive)
{
    HELP_PARSE_ERROR error;
    std::unique_ptr<help_topic> top = parse_document(dev, unit, flags, help, params, &error);
    if (!top) {
        out_fprintf(st,
                    "\nHelp was unable to process the help for this device.\n"
                    "Error in block %u line %u: %s\n%s%*.*s%s Please contact the device "
                    "maintainer.\n",
                    error.block, error.line, error.message, error.near.empty() ? "" : "Near '",
                    static_cast<int>(error.near.size()), static_cast<int>(error.near.size()),
                    error.near.c_str(), error.near.empty() ? "" : "'");
        return error.status;
    }
    // Asked even when the caller has set interactive, because the flat heading mentions the
    // hierarchical form only when the console is interactive.
    bool console = console_is_interactive();
    if (interactive < 0)
        interactive = console;
    // Either flag forces flat output, even if the caller asked for the interactive form.
    bool flat = (flags & HELP_FLAT) || (dev && (dev->flags & DEVF_FLAT_HELP)) || !interactive;
    HelpSession session(st, dev);
    if (flat)
        out_fprintf(st, console ? "%s help.\nThis help is also available in hierarchical form.\n"
                                : "%s help.\n",
                    top->title.c_str());
    else
        out_fprintf(st, (flags & HELP_ONE_TOPIC) ? "%s help."
                                                 : "%s help.  Type <CR> to exit, HELP for navigation help",
                    top->title.c_str());
    help_topic *topic = top.get();
    char word[CMD_LINE_SIZE];
    for (const char *p = skip_spaces(words ? words : ""); *p;) {
        p = scan_token(p, word, sizeof word, 0, true, false, 0);
        int match = help_match_topic(topic, word);
        // A topic named HELP (the framework's own) wins over the navigation
        // text, or HELP HELP could never reach it.
        if (strcmp(word, "HELP") == 0 && match <= 0) {
            session.navigation();
            continue;
        }
        // "*" prints the topic reached so far with everything below it and ends the call, in
        // either mode; words after it are ignored.
        if (match == -2) {
            session.print_flat(topic);
            return SCPE_OK;
        }
        if (match <= 0) {
            out_fprintf(st, match == -1 ? "\n%s is ambiguous in %s\n" : "\n%s is not available in %s\n",
                        word, topic->title.c_str());
            // Leaves topic at the last level that matched, so its help is still shown after the
            // message, and the call returns SCPE_OK.
            break;
        }
        topic = topic->children[static_cast<size_t>(match - 1)].get();
    }
    if (flat) {
        session.print_flat(topic);
        return SCPE_OK;
    }
    session.show_topic(topic);
    if (flags & HELP_ONE_TOPIC) {
        out_fprintf(st, "To view additional topics, type HELP %s topicname\n",
                    HelpSession::path(topic, true).c_str());
        return SCPE_OK;
    }
    // Starts at the topic the words led to, but with the real root as the end point, so the user
    // can go up past the starting topic.
    session.interact(top.get(), topic, input ? input : stdin);
    return SCPE_OK;
}

}   // namespace

std::unique_ptr<help_topic> help_parse(DEVICE *dev, UNIT *unit, uint32_t flags, const char *help,
                                       const std::vector<const char *> &params,
                                       HELP_PARSE_ERROR *error)
{
    // The parameters are needed during parsing alone: titles and texts are copied into the topics,
    // so the returned tree does not refer to help or params.
    HelpParams source(params);
    return parse_document(dev, unit, flags, help, source, error);
}

// Matches word against the start of the children's titles. Returns the child's number from 1, 0
// for none, -1 for several and -2 for "*". Titles are put in upper case but word is not, so it
// must come in upper case with "_" for blanks. With "Set commands" and "Show commands", "S" gives
// -1, "SH" gives 2 and "SET_C" gives 1. An empty word matches every title.
int help_match_topic(const help_topic *topic, const char *word)
{
    if (strcmp(word, "*") == 0)
        return -2;
    size_t len = strlen(word);
    int found = 0;
    for (size_t i = 0; i < topic->children.size(); ++i) {
        std::string title = upper(shown_title(topic->children[i].get(), true));
        if (title.compare(0, len, word) != 0 || title.size() < len)
            continue;
        if (found)
            return -1;   // a second match, even when one title matches exactly
        found = static_cast<int>(i + 1);
    }
    return found;
}

// Takes the parameters as a vector, and lets the caller choose the mode and the source of answers.
// A NULL input means stdin; parameters beyond the vector's end count as NULL.
sim_status help_structured_with(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags,
                                const char *help, const char *words,
                                const std::vector<const char *> &params, FILE *input,
                                int interactive)
{
    HelpParams source(params);
    return run_help(st, dev, unit, flags, help, words, source, input, interactive);
}

sim_status help_structured_v(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags,
                             const char *help, const char *words, va_list params)
{
    va_list args;
    // On platforms where va_list is an array type, the function parameter is really a pointer, and
    // its address would not be a va_list *. The local copy has the proper type, and it must be
    // closed with va_end once run_help is done.
    va_copy(args, params);
    HelpParams source(&args);
    sim_status status = run_help(st, dev, unit, flags, help, words, source, nullptr, -1);
    va_end(args);
    return status;
}

sim_status help_structured(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags, const char *help,
                           const char *words, ...)
{
    va_list args;
    va_start(args, words);
    sim_status status = help_structured_v(st, dev, unit, flags, help, words, args);
    va_end(args);
    return status;
}
