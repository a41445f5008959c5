// Where each control of Form1 stands: the one table the window is built from
// and its tests check the layout against.
#pragma once

#include <QRect>
#include <QSize>
#include <span>

namespace window {

// A control's place in twips (15 to a pixel at 96 dpi) and its caption, if any.
struct ControlPlace {
  enum class Kind { Label, Button, Option, List, Box, Lamp };
  const char* name;  // the control's object name
  Kind kind;
  const char* caption;  // nullptr for lists, boxes and the lamp
  int left, top, width, height;
  double points;  // the caption's size; 0 without one
};

// Every control of Form1, each kind in the order its members are made.
std::span<const ControlPlace> ControlPlaces();
QRect PlaceInPixels(const ControlPlace& place);
// The window's fixed client area.
QSize ClientSizeInPixels();

}  // namespace window
