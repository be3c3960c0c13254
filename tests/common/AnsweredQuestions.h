// Every question answered Yes and counted, with the log in a folder of the
// test's, for as long as the object lives.
#pragma once

#include "Debug.h"

#include <atomic>
#include <string>

class AnsweredQuestions {
public:
    explicit AnsweredQuestions(const std::string& logFolder)
    {
        SetLogDirectory(logFolder);
        SetQuestionHandler([this](const std::string&, const std::string&, QuestionIcon) {
            ++count_;
            return true;
        });
    }
    ~AnsweredQuestions() { SetQuestionHandler({}); }
    AnsweredQuestions(const AnsweredQuestions&) = delete;
    AnsweredQuestions& operator=(const AnsweredQuestions&) = delete;

    int Count() const { return count_; }

private:
    std::atomic<int> count_{0};
};
