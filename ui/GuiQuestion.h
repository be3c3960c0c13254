// The window's answer to every question the program asks: a box on the GUI
// thread, also when the question comes from the worker, which then waits.
#pragma once

#include "support/Debug.h"

#include <memory>
#include <string>

// The icon asked for, Yes and No; true for Yes. Any thread.
bool ShowQuestionBox(const std::string& caption, const std::string& text,
                     QuestionIcon icon = QuestionIcon::Error);

// Routes AskQuestion to ShowQuestionBox.
void InstallGuiQuestionHandler();

// GUI thread, before it waits for the worker: the worker's open and later
// questions are answered Yes without a box, so the wait cannot deadlock.
// Lasts until InstallGuiQuestionHandler is called again.
void ReleaseWaitingQuestions();

// The turn that questions from worker threads take; parallel workers pass it
// to their hand-offs so that these wait while a question is open.
class QuestionTurn;
std::shared_ptr<QuestionTurn> WorkerQuestionTurn();
