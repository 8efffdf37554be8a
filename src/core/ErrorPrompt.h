#pragma once

#include "platform/errors/AppError.h"

#include <functional>

// The program's one error prompt, and the step runner that procedures use with it.
namespace core {

// The answers of the error prompt.
enum class Answer : int { Abort = 3, Retry = 4, Ignore = 5 };

// Sets the pointer back to the arrow, shows the error's text with the exclamation icon, Abort
// (default), Retry and Ignore, titled "Error <number>/<place>", and returns the answer.
Answer HandleError(int place, const err::AppError& error);

// What a run of steps came to.
struct Outcome {
    bool aborted = false;  // the user chose Abort: the procedure left at that step
    bool ignored = false;  // at least one step failed and was skipped with Ignore
    bool ok() const { return !aborted && !ignored; }
};

// Runs the steps of one procedure. Each step that throws raises the error prompt with the
// procedure's place code: Retry runs the step again, Ignore goes on with the next step, Abort leaves
// the procedure (the rest of the body does not run).
class Steps {
public:
    explicit Steps(int place) : m_place(place) {}
    // Runs one step; true when it succeeded, false when it failed and the user chose Ignore.
    bool operator()(const std::function<void()>& step);
    int place() const { return m_place; }
    const Outcome& outcome() const { return m_outcome; }

private:
    friend Outcome runSteps(int, const std::function<void(Steps&)>&);
    int m_place;
    Outcome m_outcome;
};

// Runs a procedure body whose steps go through the Steps object. Returns how it ended.
Outcome runSteps(int place, const std::function<void(Steps&)>& body);

// Turns any exception that a step can throw into the program's error (number and text).
err::AppError currentError();

}  // namespace core
