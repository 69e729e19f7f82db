/*
 * Builds the crash box's text and pulls a message out of a captured exception. The text is the
 * message with each NUL escaped, a blank line, then file:line:column.
 */
#include "crash_box.h"

std::string crash_box_text(std::string_view message, std::string_view file, uint32_t line, uint32_t column) {
    std::string text = "Well, shit! The app crashed. The error was:\n\n";
    for (char c : message) {
        if (c == '\0')
            text += "\\0";
        else
            text += c;
    }
    text += "\n\n";
    text += file;
    text += ":" + std::to_string(line) + ":" + std::to_string(column);
    return text;
}

std::string crash_box_text(std::string_view message, const std::source_location& where) {
    return crash_box_text(message, where.file_name(), where.line(), where.column());
}

std::string fault_message(std::exception_ptr fault) {
    if (!fault) return "unknown";
    // Rethrowing is the only way to look inside an exception_ptr; anything not derived from
    // std::exception falls through the empty catch to "unknown".
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown";
}
