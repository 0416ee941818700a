// The mouse and key table, as the window's help shows it and as
// "zoomreel --help" prints it after the usage line. Plain ASCII, one entry a
// line, the action padded to one column, no line longer than 74 characters.
#pragma once

// The command lines besides the usage line's, as "zoomreel --help" lists them
// between the usage line and the table; NAME is put in for the program's name.
inline constexpr const char* COMMAND_LINE_OPTIONS =
    "  --open FILE [N]      start at entry N of the parameter file FILE,\n"
    "                       counted from 1 in file order (the last entry\n"
    "                       without N); exit status 2 when it cannot be opened\n"
    "  --help               this text\n"
    "  --version            the program's name and version\n";

inline constexpr const char* MOUSE_AND_KEY_TABLE =
    "Mouse (only its motion counts; no pointer is shown):\n"
    "  left button          zoom in about the centre of the picture; held, one\n"
    "                       step per screen refresh\n"
    "  right button         zoom out\n"
    "  both buttons + move  drag the picture; it is refined when you let go\n"
    "  move                 pan the picture\n"
    "  Shift + move         steer the perturbation of the starting value\n"
    "  Ctrl / Alt + move    steer its real part / its imaginary part\n"
    "\n"
    "Keys (letters in either case):\n"
    "  e / w                iteration limit times 1.1 / divided by 1.1\n"
    "  + / -                viewport larger / smaller\n"
    "  s, m, l              viewport 40, 160, 320 pixels wide\n"
    "  q                    refinement pass on or off\n"
    "  r / t                back to the whole set, with / without zeroing\n"
    "                       the perturbation\n"
    "  z                    zero the perturbation\n"
    "  d                    append the current view to zoomreel.par\n"
    "  Escape               quit\n"
    "\n"
    "Keys of the window:\n"
    "  F1                   this help on and off (any key of the explorer too)\n"
    "  F11 or Alt+Enter     full screen on and off\n"
    "  F12                  screenshot of the picture, 320 x 200\n"
    "  Shift+F12            screenshot at the shape on the screen, 1280 x 960\n"
    "  Ctrl+F10             let go of the mouse (a click takes it back)\n";
