/*
 * Defines the values that the reference system's messages exchange: a result, a message number and
 * a mask of changed parts. Parts are single bits to be combined and tested with `&`, while results
 * and messages are plain numbers to be compared with `==`.
 */
#pragma once
// Results, messages and part flags of the reference system.
#include "host/ClassID.h"
#include "host/HostTypes.h"

// Only REF_FAIL is zero, so a bare truth test also accepts REF_STOP and REF_INVALID.
enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };

using RefMessage = unsigned int;
using PartID = ULONG_PTR;

/// Which parts of an object a change touched.
constexpr PartID PART_TOPO = 1 << 0;
constexpr PartID PART_GEOM = 1 << 1;
constexpr PartID PART_TEXMAP = 1 << 2;
constexpr PartID PART_MTL = 1 << 3;
constexpr PartID PART_SELECT = 1 << 4;
constexpr PartID PART_SUBSEL_TYPE = 1 << 5;
constexpr PartID PART_DISPLAY = 1 << 6;
constexpr PartID PART_VERTCOLOR = 1 << 7;
constexpr PartID PART_GFX_DATA = 1 << 8;
// Bits 9 and 11 have no name here, so the shifts do not simply count up.
constexpr PartID PART_TM_CHAN = 1 << 10;
constexpr PartID PART_OBJECT_TYPE = 1 << 12;
constexpr PartID PART_TM = 1 << 13;
// Adds up to 0x87; material, selection and display bits are not included.
constexpr PartID PART_OBJ = PART_TOPO | PART_GEOM | PART_TEXMAP | PART_VERTCOLOR;
// Bits 0 to 30, including those without a name.
constexpr PartID PART_ALL = 0x7FFFFFFF;

/// Messages sent to dependents.
constexpr RefMessage REFMSG_CHANGE = 0x0000000A;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x00000001;
constexpr RefMessage REFMSG_REF_DELETED = 0x00000002;
constexpr RefMessage REFMSG_REF_ADDED = 0x00000003;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x00000004;
constexpr RefMessage REFMSG_NODE_NAMECHANGE = 0x00000005;
constexpr RefMessage REFMSG_NODE_WIRECOLOR_CHANGED = 0x00000006;
constexpr RefMessage REFMSG_NODE_LINK = 0x00000007;
constexpr RefMessage REFMSG_NODE_MATERIAL_CHANGED = 0x00000008;
constexpr RefMessage REFMSG_NODE_HANDLE_CHANGED = 0x00000009;
constexpr RefMessage REFMSG_CONTROLREF_CHANGE = 0x0000000B;
constexpr RefMessage REFMSG_DISPLAY_MATERIAL_CHANGE = 0x0000000C;
// Lies above all the messages listed here, the highest of which is 0x0C.
constexpr RefMessage REFMSG_USER = 0x00010000;

/// NotifyDependents: every dependent, whatever its super class.
constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0u;
