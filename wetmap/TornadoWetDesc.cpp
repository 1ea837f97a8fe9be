/*
 * Describes the wet map to the host: the descriptor that creates maps, their one parameter block
 * with defaults, ranges and controls, and the strings and dialog the block refers to by number. A
 * map's constructor calls WetParamsDesc, which builds the descriptor first, then the block
 * description, and adds the resources once. Both descriptions are function statics, so every map
 * shares them.
 */
#include "wetmap/TornadoWetDesc.h"

#include "host/SuperClassID.h"
#include "host/Texmap.h"
#include "plugin/PluginModule.h"
#include "wetmap/TornadoWetMap.h"

namespace {

constexpr StringResID kTitle = 4001;
// Labels of the parameters: 4100 + id.
constexpr StringResID Label(ParamID id) {
  // Both the string table and the LocalName calls go through this function, so a parameter and its
  // text stay paired: streakSpeed has id 5 and gets string 4105.
  return 4100 + id;
}

void AddWetResources() {
  // Dialog 4000 and the radio buttons 4010 to 4012 are named again in WetParamsDesc; change the
  // numbers in both places.
  AddPluginResources(
      {{kTitle, L"QuorvaneTornado Wet"},
       {Label(wetp::mode), L"Mode"},
       {Label(wetp::rainStartFrame), L"Rain starts (frame)"},
       {Label(wetp::frontSpeed), L"Front speed (m/s)"},
       {Label(wetp::topHeight), L"Top if no object (m)"},
       {Label(wetp::streakWidth), L"Streak width (m)"},
       {Label(wetp::streakSpeed), L"Streak speed (m/s)"},
       {Label(wetp::amount), L"Amount"},
       {Label(wetp::frontSoftness), L"Front softness (m)"}},
      {{4000,
        {{host::ControlKind::Static, -1, L"Wet: white where the rain has wet the surface."},
         {host::ControlKind::RadioButton, 4010, L"Wet all over (static)"},
         {host::ControlKind::RadioButton, 4011, L"Wet front runs down"},
         {host::ControlKind::RadioButton, 4012, L"Front + running streaks"},
         {host::ControlKind::Static, -1, L"Rain starts (frame)"},
         {host::ControlKind::Static, -1, L"Front speed (m/s)"},
         {host::ControlKind::Static, -1, L"Top if no object (m)"},
         {host::ControlKind::Static, -1, L"Streak width (m)"},
         {host::ControlKind::Static, -1, L"Streak speed (m/s)"},
         {host::ControlKind::Static, -1, L"Front softness (m)"},
         {host::ControlKind::Static, -1, L"Amount"}}}});
}

}  // namespace

void* TornadoWetDesc::Create(BOOL) {
  try {
    // The result leaves as void*, which forgets the type, so it is converted to Animatable* first;
    // whoever receives it must cast back to exactly that base.
    return static_cast<Animatable*>(new TornadoWetMap);
  } catch (...) {
    // Building the first map can also build the descriptions, so more than the allocation may
    // throw; null reports any of it.
    return nullptr;
  }
}

SClass_ID TornadoWetDesc::SuperClassID() {
  return TEXMAP_CLASS_ID;
}

// TornadoWetMap::ClassID returns the same constant. The two must agree, as the host finds the
// descriptor of a saved map by this id.
Class_ID TornadoWetDesc::ClassID() {
  return TORNADO_WET_CLASS_ID;
}

const MCHAR* TornadoWetDesc::Category() {
  return TEXMAP_CAT_3D;
}

TornadoWetDesc& TheTornadoWetDesc() {
  static TornadoWetDesc desc;
  return desc;
}

// The descriptor is an argument of the constructor, so it is complete before desc and is destroyed
// after it.
ParamBlockDesc2& WetParamsDesc() {
  // The defaults repeat those in TnWetSettings, which apply when a map has no block; keep them
  // equal. The lower limits of streakWidth and frontSoftness stay above zero because WetMono
  // divides by both.
  static ParamBlockDesc2 desc(
      0, L"WetParams", 0, &TheTornadoWetDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
      {MapDef(0, 4000, kTitle)},
      {ParamDef(wetp::mode, L"mode", TYPE_INT)
           .Default(2)
           .Range(0, 2)
           .LocalName(Label(wetp::mode))
           .Radio(0, {4010, 4011, 4012}),
       ParamDef(wetp::rainStartFrame, L"rainStartFrame", TYPE_FLOAT, P_ANIMATABLE)
           .Default(0)
           .Range(-100000, 100000)
           .LocalName(Label(wetp::rainStartFrame))
           .Spinner(0, EDITTYPE_FLOAT, 4020, 4021, 1.0f),
       ParamDef(wetp::frontSpeed, L"frontSpeed", TYPE_FLOAT, P_ANIMATABLE)
           .Default(1.5)
           .Range(0.001, 1000)
           .LocalName(Label(wetp::frontSpeed))
           .Spinner(0, EDITTYPE_FLOAT, 4022, 4023, 0.05f),
       ParamDef(wetp::topHeight, L"topHeight", TYPE_FLOAT, P_ANIMATABLE)
           .Default(60)
           .Range(-10000, 100000)
           .LocalName(Label(wetp::topHeight))
           .Spinner(0, EDITTYPE_FLOAT, 4024, 4025, 0.5f),
       ParamDef(wetp::streakWidth, L"streakWidth", TYPE_FLOAT, P_ANIMATABLE)
           .Default(0.25)
           .Range(0.005, 100)
           .LocalName(Label(wetp::streakWidth))
           .Spinner(0, EDITTYPE_FLOAT, 4026, 4027, 0.01f),
       ParamDef(wetp::streakSpeed, L"streakSpeed", TYPE_FLOAT, P_ANIMATABLE)
           .Default(0.9)
           .Range(0, 100)
           .LocalName(Label(wetp::streakSpeed))
           .Spinner(0, EDITTYPE_FLOAT, 4028, 4029, 0.05f),
       ParamDef(wetp::amount, L"amount", TYPE_FLOAT, P_ANIMATABLE)
           .Default(1)
           .Range(0, 1)
           .LocalName(Label(wetp::amount))
           .Spinner(0, EDITTYPE_FLOAT, 4030, 4031, 0.01f),
       ParamDef(wetp::frontSoftness, L"frontSoftness", TYPE_FLOAT, P_ANIMATABLE)
           .Default(0.8)
           .Range(0.01, 100)
           .LocalName(Label(wetp::frontSoftness))
           .Spinner(0, EDITTYPE_FLOAT, 4032, 4033, 0.05f)});
  // The comma expression gives the static a value, so the call runs once, on first use, even with
  // several threads. If it throws, the next call tries again.
  static const bool resources = (AddWetResources(), true);
  (void)resources;
  return desc;
}
