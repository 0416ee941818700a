// What the program tells a window that shows its picture: the view of each
// picture it hands to the display, and what became of each file it saved or
// opened. None of this is a device of the original machine, and nothing of it
// reaches the picture; a backend with a window listens, any other hears
// nothing.
#pragma once

#include <string>

#include "formats/view.h"

// The few values of the view a status line needs, copied on the program's
// thread at the moment the picture is handed to the display: the view, the
// limit as the renderer gets it, the refinement and the viewport's size.
struct ViewNote : View {
  unsigned iteration_limit;
  bool refine_enabled;
  int viewport_width;
  int viewport_height;
};

// What became of a file the program saved (an entry, a screenshot) or opened
// (an entry given on the command line), or why it did not: "entry 3 saved as
// the 11th of zoomreel.par", "opened the 9th entry of zoomreel.par",
// "cannot append to zoomreel.par: Read-only file system". A note that a
// save waits (`waiting`) stands until the next one comes.
struct FileNote {
  bool ok;  // saved or opened; false: the message says why not
  std::string message;
  bool waiting = false;
};

// A save that waits for another program to let go of the file, or that has
// stopped waiting (before anything is written). While it waits, `message` is
// for the window ("waiting for zoomreel.par (held by another program)") and
// `unsaved` is the line for standard error should the window close first
// ("entry 3 not saved: ...").
struct SaveWait {
  bool waiting;
  std::string message;
  std::string unsaved;
};

// The listener's ears; any may be null. They are called on the program's
// thread and must not block for long.
struct WindowListener {
  void (*view_shown)(const ViewNote& note);
  void (*file_noted)(const FileNote& note);
  void (*save_waiting)(const SaveWait& wait);
};

// Installs the listener (null: nobody listens). Set before the program's
// thread starts, and left alone while it runs.
void listen_to_program(const WindowListener* listener);

// The view of the picture just handed to the display, told to the listener
// (the loop calls it each time it shows a changed picture).
void note_view_shown(const ViewNote& view);
// What became of a save or an open, told to the listener.
void note_file(bool ok, const std::string& message);
// A save's wait for another program, begun or over, told to the listener.
void note_save_waiting(const SaveWait& wait);
