// The words of a command line after its command, one at a time, with the
// value of an option given either as "--name=value" or as the next word.
#pragma once

#include <optional>
#include <string>

namespace velmark::hostprog {

class OptionWords {
public:
    // Reads argv[first] .. argv[argc - 1]; call Next() before the first word.
    OptionWords(int argc, char** argv, int first) : argc_(argc), argv_(argv), next_(first) {}

    // Steps to the next word; false when there is none.
    bool Next() {
        if (next_ >= argc_) return false;
        word_ = argv_[next_++];
        name_ = word_;
        inlineValue_.reset();
        if (name_.rfind("--", 0) == 0) {
            const size_t eq = name_.find('=');
            if (eq != std::string::npos) {
                inlineValue_ = name_.substr(eq + 1);
                name_.resize(eq);
            }
        }
        return true;
    }

    // The word as given, and without a "=value" that followed an option's
    // name.
    const std::string& Word() const { return word_; }
    const std::string& Name() const { return name_; }
    bool IsOption() const { return name_.size() > 1 && name_[0] == '-'; }
    // Whether the option's name was followed by "=value".
    bool HasInlineValue() const { return inlineValue_.has_value(); }

    // The option's value: the text after '=', else the next word (which is
    // then used up); nothing when neither is there.
    std::optional<std::string> Value() {
        if (inlineValue_) return inlineValue_;
        if (next_ < argc_) return std::string(argv_[next_++]);
        return std::nullopt;
    }

private:
    int argc_;
    char** argv_;
    int next_;
    std::string word_, name_;
    std::optional<std::string> inlineValue_;
};

}  // namespace velmark::hostprog
