/*
 * Keeps the operation, path and reason of a failure separately readable, and joins them with
 * colons into the what() message.
 */
#pragma once
// A failed file-system step, naming the operation ("create_directory", "rename", ...) and the path.

#include <stdexcept>
#include <string>

class FileError : public std::runtime_error {
public:
    // The base class is initialised before the members, so the message is built before the
    // arguments are moved from.
    FileError(std::string operation, std::string path, std::string reason)
        : std::runtime_error(operation + ": " + path + ": " + reason),
          operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason)) {}
    const std::string& operation() const { return operation_; }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string operation_;
    std::string path_;
    std::string reason_;
};
