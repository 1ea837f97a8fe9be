#pragma once
// The value types, flags and control kinds of parameter blocks, and PB2Value, the value an
// accessor sees. A table type is its base type with TYPE_TAB added.
#include "host/HostTypes.h"
#include "host/Point3.h"

class ReferenceTarget;

using ParamID = short;
using MapID = short;
using StringResID = int;

enum ParamType2 : int {
  TYPE_FLOAT = 0,
  TYPE_INT = 1,
  TYPE_RGBA = 2,
  TYPE_POINT3 = 3,
  TYPE_BOOL = 4,
  TYPE_ANGLE = 5,
  TYPE_PCNT_FRAC = 6,
  TYPE_WORLD = 7,
  TYPE_TIMEVALUE = 8,
  TYPE_RADIOBTN_INDEX = 9,
  TYPE_INDEX = 10,
  TYPE_INODE = 11,
  /// Types of script results that are not parameter types.
  TYPE_STRING = 20,
  TYPE_VOID = 21,
  TYPE_VALUE = 22,

  TYPE_TAB = 0x1000,
  TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
  TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
  TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB,
  TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB,
  TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
  TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB,
  TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB,
};

constexpr bool is_tab(int type) {
  return (type & TYPE_TAB) != 0;
}
constexpr ParamType2 base_type(int type) {
  return static_cast<ParamType2>(type & ~TYPE_TAB);
}
/// Base types read and written as a float.
constexpr bool is_float_type(int type) {
  const int b = base_type(type);
  return b == TYPE_FLOAT || b == TYPE_ANGLE || b == TYPE_PCNT_FRAC || b == TYPE_WORLD;
}
/// Base types read and written as an int (booleans are ints).
constexpr bool is_int_type(int type) {
  const int b = base_type(type);
  return b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE || b == TYPE_RADIOBTN_INDEX ||
         b == TYPE_INDEX;
}
constexpr bool is_point3_type(int type) {
  const int b = base_type(type);
  return b == TYPE_POINT3 || b == TYPE_RGBA;
}
constexpr bool is_node_type(int type) {
  return base_type(type) == TYPE_INODE;
}

/// Flags of a parameter.
constexpr int P_ANIMATABLE = 0x0001;
/// A table whose length the user changes in the panel (a node list's add and remove); code may
/// resize any table.
constexpr int P_VARIABLE_SIZE = 0x0002;

/// Flags of a block description.
constexpr USHORT P_AUTO_CONSTRUCT = 0x0001;
constexpr USHORT P_AUTO_UI = 0x0002;
/// The description declares several maps (rollouts).
constexpr USHORT P_MULTIMAP = 0x0004;

/// The control a parameter shows in its map.
enum ParamUIType : int {
  TYPE_NO_UI = 0,
  /// An edit control and a spinner.
  TYPE_SPINNER,
  /// Radio buttons: button i sets the value i.
  TYPE_RADIO,
  TYPE_SINGLECHECKBOX,
  /// A combo box whose item i sets the value i.
  TYPE_INT_COMBOBOX,
  /// A button that picks a scene node.
  TYPE_PICKNODEBUTTON,
  /// A list of nodes with add, replace and remove buttons.
  TYPE_NODELISTBOX,
};

/// How a spinner's edit control reads and shows its value.
enum EditSpinnerType : int {
  EDITTYPE_FLOAT = 0,
  EDITTYPE_INT,
  EDITTYPE_UNIVERSE,
  EDITTYPE_POS_FLOAT,
  EDITTYPE_POS_INT,
  EDITTYPE_POS_UNIVERSE,
  EDITTYPE_TIME,
};

/// One parameter value: ints and booleans in i, floats in f, points and colours in p, nodes in
/// r. An accessor's Set may change it before it is stored.
struct PB2Value {
  int i = 0;
  float f = 0.0f;
  Point3 p;
  ReferenceTarget* r = nullptr;
};

/// What changed in a table (PBAccessor::TabChanged).
enum tab_changes {
  tab_insert,
  tab_append,
  tab_delete,
  tab_ref_deleted,
  tab_setcount,
  tab_sort,
};
