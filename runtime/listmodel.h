// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// What the drive, folder and file lists of a form show, and how they move:
// plain C++, the one place that reads drives and folders for them. The widgets
// draw it and hand it what the user asked for.

#include "fs/mounts.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::detail {

// Where the drives come from: this machine's mounts, or a test's own.
struct DriveSource {
    std::function<std::vector<fs::Mount>()> list;
};

// A change the lists refused: the folder or drive that would not open, and
// the system's errno. The lists are as they were, except where a call says.
class ListFailure : public std::runtime_error {
public:
    enum class Of { Folder, Drive };
    ListFailure(Of of, std::string name, std::string path, int errnum);
    Of of() const noexcept { return of_; }
    const std::string& name() const noexcept { return name_; }  // the folder, or the drive's designator
    const std::string& path() const noexcept { return path_; }  // what the system refused
    int errnum() const noexcept { return errnum_; }

private:
    Of of_;
    std::string name_, path_;
    int errnum_;
};

// One row of the folder list: "/", each folder down to the open one, then its subfolders.
struct FolderRow {
    std::string path;
    std::string label;  // raw bytes
    int depth;
    bool open;  // the open folder or one above it
};

class DriveFolderFileLists {
public:
    // Starts on `start`, its drive's current folder; the files are read when first needed.
    DriveFolderFileLists(DriveSource drives, const std::string& start);
    // Starts where the process is, or at the nearest folder above it that lists.
    explicit DriveFolderFileLists(DriveSource drives);

    // What redraws which list; each is called after the change it names.
    struct Views {
        std::function<void()> drives, folders, files;
    };
    Views& views() { return views_; }

    // Drives, as the list names them: "<mount point> [<device>]".
    const std::vector<std::string>& driveNames() const { return driveNames_; }
    int chosenDrive() const { return chosen_; }  // row, -1 for none
    std::string drive() const;
    // The drive `text` names (a designator, or any folder on it) becomes the
    // chosen one; false when it names no drive of the list.
    bool chooseDrive(std::string_view text);
    // The user picked row `row`; true when that is another drive than the last chosen.
    bool pickDrive(int row);
    // Looks at the drives again, keeping the chosen one when it is still there.
    void refreshDrives();

    // The folder list.
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& subfolders() const { return subfolders_; }
    const std::vector<FolderRow>& folderRows() const { return rows_; }
    int openRow() const { return int(rows_.size() - subfolders_.size()) - 1; }
    // Opens `path` (a folder, or a drive as driveNames gives it: its current
    // folder, or the nearest above it that lists). True when the folder changed.
    // Throws ListFailure (Folder, or Drive when the drive's top will not list).
    bool open(std::string_view path);
    // The user chose row `row`. When it will not open, the list shows the open
    // folder again as it is now, and the failure is thrown.
    bool openFolderRow(int row);

    // The file list.
    const std::string& fileFolder() const { return fileFolder_; }
    const std::string& pattern() const { return pattern_; }
    const std::vector<std::string>& files() const { return files_; }
    // Lists `folder`'s files under the pattern; throws ListFailure and keeps the
    // old folder and rows when it cannot.
    void listFiles(std::string_view folder);
    // The pattern holds even when the folder will not list again: the rows are
    // gone then, and ListFailure is thrown.
    void setPattern(std::string pattern);
    // The start folder is read only once it is needed: a pattern set before the
    // window shows would read it again.
    void listFilesIfUnlisted();
    int selectedFile() const { return selected_; }  // -1 for none
    void selectFile(int row);

private:
    bool openAt(const std::string& folder);
    bool show(const std::string& folder, std::vector<std::string> subfolders);
    void fill(std::vector<fs::Mount> drives);
    const fs::Mount* driveNamed(std::string_view designator) const;
    std::string currentFolderOf(const fs::Mount& drive) const;
    void replaceFiles(std::vector<std::string> names);
    static void notify(const std::function<void()>& view);

    DriveSource source_;
    Views views_;
    std::vector<fs::Mount> drives_;
    std::vector<std::string> driveNames_;
    int chosen_ = -1;
    std::string last_;                            // the drive last chosen, by designator
    std::map<std::string, std::string> current_;  // mount point -> the folder last open on it

    std::string folder_;
    std::vector<std::string> subfolders_;
    std::vector<FolderRow> rows_;

    std::string fileFolder_;
    std::string pattern_ = "*.*";
    std::vector<std::string> files_;
    bool unlisted_ = true;
    int selected_ = -1;
};

// The drives of this machine.
DriveSource machineDrives();

}
