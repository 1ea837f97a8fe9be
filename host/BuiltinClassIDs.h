/*
 * Numbers the host's own classes. Most constants are just the first part of a Class_ID, which the
 * registration code pairs with 0; the last two are complete ids. Scene files re-create classes
 * through these ids, so changing a value breaks the match with saved scenes.
 */
#pragma once
// Class ids of the classes the host provides itself.
#include "host/ClassID.h"

constexpr ULONG TRIOBJ_CLASS_ID = 0x0009;
constexpr ULONG DMTL_CLASS_ID = 0x0002;
constexpr ULONG MULTI_CLASS_ID = 0x0200;
constexpr ULONG LININTERP_FLOAT_CLASS_ID = 0x2001;
constexpr ULONG LININTERP_POSITION_CLASS_ID = 0x2002;
constexpr ULONG LININTERP_ROTATION_CLASS_ID = 0x2003;
constexpr ULONG LININTERP_SCALE_CLASS_ID = 0x2004;
constexpr ULONG PRS_CONTROL_CLASS_ID = 0x2005;
constexpr ULONG OMNI_LIGHT_CLASS_ID = 0x1011;
constexpr ULONG SPOT_LIGHT_CLASS_ID = 0x1012;
constexpr ULONG SIMPLE_CAM_CLASS_ID = 0x1001;
constexpr ULONG LOOKAT_CAM_CLASS_ID = 0x1002;
constexpr ULONG POINTHELP_CLASS_ID = 0x2013;
constexpr ULONG SCANLINE_RENDERER_CLASS_ID = 0x0F01;

inline constexpr Class_ID triObjectClassID(TRIOBJ_CLASS_ID, 0);
inline constexpr Class_ID BASENODE_CLASSID(1, 0);
