/*
 * Generates the MAXScript text of the render set-up as strings and runs nothing itself.
 * RenderSetupScript collects statements in a list and joins them into one parenthesised block, so
 * a local declared in one line can be used in the later ones; that makes the order of the lines
 * matter. Objects it creates are tagged with the tornado's handle, and a later run deletes those
 * tagged objects before making new ones. FlashKeyLine writes the light's keys for one frame, which
 * the caller passes in through keyLines.
 */
#include "render/RenderSetupScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plugin/ScriptLiteral.h"

namespace {

bool Has(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

// "(color r g b)" of a 0..1 colour, each channel times 255 truncated.
std::wstring ScriptColour(float r, float g, float b) {
  // 1 gives 255 and 0.5 gives 127, as 127.5 is cut.
  auto channel = [](float c) { return std::to_wstring(int(double(c) * 255.0)); };
  return L"(color " + channel(r) + L" " + channel(g) + L" " + channel(b) + L")";
}

std::wstring Quoted(const std::wstring& text) {
  return ScriptStringLiteral(text);
}

// The where-clause tail and the tagging statement that tie an object to this tornado's set-up.
struct Ownership {
  std::wstring test;  // " and (getUserProp o "QuorvaneTornadoSetup") as string == "<handle>""
  std::wstring tag;   // the statement for a variable, without the variable
  std::wstring handle;

  // The handle is set in the initializer list because the test text in the body already needs it.
  explicit Ownership(ULONG h) : handle(std::to_wstring(h)) {
    // Tag writes the handle unquoted, so getUserProp may give back a number; the cast compares
    // text with text. The clause names the loop variable o, so each loop that uses it must do the
    // same.
    test = L" and (getUserProp o " + Quoted(kTnSetupProperty) + L") as string == " + Quoted(handle);
  }
  // The line that deletes this set-up's earlier suns of a class.
  std::wstring DeleteSuns(const wchar_t* sunClass) const {
    // Class, name and owner must all match, so the suns of another tornado's set-up stay. The
    // matches are collected first and deleted afterwards, so the scene's object list does not
    // change while it is walked.
    return std::wstring(L"delete (for o in objects where classof o == ") + sunClass +
           L" and matchPattern o.name pattern:" + Quoted(L"QuorvaneTornado_*") + test +
           L" collect o)";
  }
  std::wstring Tag(const wchar_t* variable) const {
    return std::wstring(L"setUserProp ") + variable + L" " + Quoted(kTnSetupProperty) + L" " +
           handle;
  }
};

// A Corona volume material of a colour whose absorption distance (scene units) follows the
// density.
std::wstring VolumeMaterial(const std::wstring& var, const std::wstring& colour,
                            float unitsPerMetre, float density) {
  // Denser means a shorter distance: density 1 gives one metre and 0.5 gives two, which is 200
  // units at 100 units per metre. The floor of 0.05 prevents a division by zero and caps the
  // distance at 1200 metres.
  const double distance = double(unitsPerMetre) * 60.0 / std::max(60.0 * double(density), 0.05);
  return L"local " + var + L" = CoronaVolumeMtl(); " + var + L".scatteringColor = " + colour +
         L"; " + var + L".absorptionColor = " + colour + L"; " + var + L".absorptionDist = " +
         ScriptNumber(distance) + L"; " + var + L".scatteringDirectionality = 0.4";
}

}  // namespace

// The flags are set independently of each other, and the search is case-sensitive.
// BuildRenderSetup gives the sister flag precedence.
TnRendererKind RendererKindOf(const std::wstring& className) {
  TnRendererKind k;
  k.sister = Has(className, L"Quorvane");
  k.corona = Has(className, L"Corona");
  k.vray = Has(className, L"V-Ray") || Has(className, L"V_Ray") || Has(className, L"VRay");
  return k;
}

std::wstring ScriptNumber(double v) {
  // to_chars with a precision is printf's "%.6g" in the "C" locale, which is "%g".
  char buf[64];
  // Six significant digits also hide float noise: 0.35f widened to double still prints as 0.35,
  // and 1234567 prints as 1.23457e+06. Such text is far shorter than the buffer, so the error code
  // is not looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::wstring(buf, r.ptr);
}

std::wstring RenderSetupScript(const TnSetupScriptInput& in) {
  const Ownership own(in.handle);
  const TnLookSettings& look = in.look;
  const double u = in.unitsPerMetre;
  const bool corona = in.kind.corona;
  const bool vrayLight = in.kind.vray;
  std::vector<std::wstring> lines;
  // Opens the block that the last line closes. The old volumes go first, or each run would add
  // another pair under the same names.
  lines.push_back(L"(delete (for o in objects where matchPattern o.name pattern:" +
                  Quoted(L"QuorvaneTornado_Vol*") + own.test + L" collect o)");
  lines.push_back(L"local fT = " + Quoted(in.folder + L"/tornado_####.vdb") + L", fC = " +
                  Quoted(in.folder + L"/tornado_cloud_####.vdb"));
  if (!corona) {
    lines.push_back(L"local a = VRayVolumeGrid name:" + Quoted(L"QuorvaneTornado_VolFunnel") +
                    L"; a.inpathraw = fT; a.usrchmap = \"2,density;\"; " + own.Tag(L"a"));
    lines.push_back(L"local b = VRayVolumeGrid name:" + Quoted(L"QuorvaneTornado_VolCloud") +
                    L"; b.inpathraw = fC; b.usrchmap = \"2,density;\"; " + own.Tag(L"b"));
    // The try lets the set-up go on when a grid does not take the property; at density 1 the
    // scales are 0.7 and 0.6.
    lines.push_back(L"try (a.basedensityscale = " + ScriptNumber(0.7 * double(look.funnelDensity)) +
                    L"; b.basedensityscale = " + ScriptNumber(0.6 * double(look.cloudDensity)) +
                    L") catch ()");
    if (in.sunSky) {
      // The earlier sun has to go before the new one is made, because the new one gets a name and
      // tag that the deletion matches.
      lines.push_back(own.DeleteSuns(L"VRaySun"));
      lines.push_back(L"local sn = VRaySun name:" + Quoted(L"QuorvaneTornado_Sun") +
                      L" pos:[3000,-2000,5000]; sn.target = Targetobject pos:[0,0,0]; "
                      L"sn.intensity_multiplier = 0.03; " +
                      own.Tag(L"sn") +
                      L"; local sk = VRaySky(); environmentMap = sk; try (sk.manual_sun_node = "
                      L"true; sk.sun_node = sn; sk.sun_intensity_multiplier = 0.03) catch ()");
    }
  } else {
    // Corona gets no volume grids; the tornado's own node is looked up by handle and receives the
    // materials.
    lines.push_back(L"local nd = maxOps.getNodeByHandle " + own.handle);
    lines.push_back(L"local mm = MultiMaterial numsubs:3 name:" + Quoted(L"QuorvaneTornado_Look"));
    const std::wstring dust = ScriptColour(look.dustR, look.dustG, look.dustB);
    const std::wstring funnel = ScriptColour(look.funnelR, look.funnelG, look.funnelB);
    lines.push_back(VolumeMaterial(L"vd", dust, in.unitsPerMetre, look.dustDensity));
    lines.push_back(VolumeMaterial(L"vf", funnel, in.unitsPerMetre, look.funnelDensity));
    // Tries baseColor, then diffuse; if neither exists the material keeps its default colour.
    lines.push_back(
        L"local db = CoronaPhysicalMtl(); try (db.baseColor = (color 70 60 52)) catch (try "
        L"(db.diffuse = (color 70 60 52)) catch ())");
    // Script lists count from 1 while a mesh's material ids count from 0: the icosahedron's id 0
    // takes vd, the dust volume, and the shard's id 1 takes db, the debris material.
    lines.push_back(
        L"mm.materialList[1] = vd; mm.materialList[2] = db; mm.materialList[3] = vf; "
        L"nd.material = mm");
    // BuildRenderSetup repeats both numbers in its report, so a change here needs one there.
    lines.push_back(L"nd.dustPercent = 45; nd.dustSize = 2.5");
    lines.push_back(L"try (renderers.current.denoise_filterType = 2) catch ()");
    if (in.sunSky) {
      lines.push_back(own.DeleteSuns(L"CoronaSun"));
      lines.push_back(L"local sn = CoronaSun name:" + Quoted(L"QuorvaneTornado_Sun") +
                      L"; sn.intensity = 0.05; " + own.Tag(L"sn") +
                      L"; local sk = CoronaSky(); sk.intensityMultiplier = 0.05; "
                      L"environmentMap = sk");
    }
  }
  lines.push_back(L"delete (for o in lights where matchPattern o.name pattern:" +
                  Quoted(L"QuorvaneTornado_Flash*") + own.test + L" collect o)");
  // 40 metres in scene units, 4000 at 100 units per metre.
  const std::wstring size = ScriptNumber(40.0 * u);
  // Both branches must name the light fl, because the key lines and the tangent loop below refer
  // to it by that name.
  if (vrayLight) {
    lines.push_back(L"local fl = VRayLight name:" + Quoted(L"QuorvaneTornado_Flash") +
                    L" type:2 size0:" + size + L" color:(color 200 215 255) invisible:true; " +
                    own.Tag(L"fl"));
  } else {
    lines.push_back(L"local fl = CoronaLight name:" + Quoted(L"QuorvaneTornado_Flash") +
                    L" shape:1 width:" + size +
                    L" color:(color 200 215 255) visibleDirectly:false; " + own.Tag(L"fl"));
  }
  // Inside this block the assignments of the key lines become animation keys; outside it each
  // would only overwrite the last.
  lines.push_back(L"with animate on (");
  lines.insert(lines.end(), in.keyLines.begin(), in.keyLines.end());
  lines.push_back(L")");
  // Step tangents hold a value until the next key, so a flash jumps on and off and the light does
  // not glide from one bolt to another. If the controllers are not laid out this way, the catch
  // leaves the keys as they are.
  lines.push_back(
      L"try (for c in #(fl.pos.controller[1].controller, fl.pos.controller[2].controller, "
      L"fl.pos.controller[3].controller, fl.multiplier.controller) do for k in c.keys do "
      L"(k.inTangentType = #step; k.outTangentType = #step)) catch ()");
  // The loop runs from the last index down because a deletion shifts the effects behind it.
  if (vrayLight) {
    // Atmospherics carry no user properties: the haze goes by its exact name.
    lines.push_back(L"for i = numAtmospherics to 1 by -1 where (getAtmospheric i).name == " +
                    Quoted(L"QuorvaneTornado_Haze") + L" do deleteAtmospheric i");
    lines.push_back(L"try (local fg = VRayEnvironmentFog name:" + Quoted(L"QuorvaneTornado_Haze") +
                    L"; fg.fog_distance = " + ScriptNumber(1400.0 * u) + L"; fg.fog_height = " +
                    ScriptNumber(260.0 * u) +
                    L"; fg.fog_color = (color 92 98 108); addAtmospheric fg) catch ()");
  }
  // Ends the block and becomes its value; BuildRenderSetup looks only at whether the script ran.
  lines.push_back(L"\"ok\")");
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? L"\n" : L"") + lines[i];
  return text;
}

std::wstring SisterRenderScript(ULONG handle) {
  // The qrSet calls, one line each group.
  struct QrSetting {
    const wchar_t* name;
    // Goes into the script as it stands, unquoted, so it can be an expression or the name of a
    // script local such as az.
    const wchar_t* value;
  };
  static const std::vector<std::vector<QrSetting>> kGroups = {
      {{L"background", L"1"}, {L"useSceneSun", L"false"}},
      {{L"sunAzimuth", L"az"},
       {L"sunElevation", L"9"},
       {L"sunIntensity", L"4"},
       {L"sunWarmth", L"0.3"}},
      {{L"silverLining", L"3.0"},
       {L"powder", L"0.6"},
       {L"shadowDensity", L"1.4"},
       {L"msBoost", L"1.6"}},
      {{L"gi", L"true"}, {L"giStrength", L"1.0"}, {L"ambientFloor", L"0.04"}},
      {{L"skyAuto", L"false"},
       {L"zenith", L"(color 22 27 34)"},
       {L"horizon", L"(color 150 118 88)"},
       {L"ground", L"(color 30 30 32)"}},
      {{L"sunGlow", L"2.0"}, {L"exposure", L"0.75"}}};
  // These lines come before the qrSet groups because sunAzimuth uses az. That is the bearing from
  // the camera to the tornado, clockwise from +Y in degrees, plus 25, which sets the sun behind
  // the tornado and to one side. Without an active camera the first one in the scene serves; with
  // none, the assumed point 800 units down the y axis gives a bearing of 0 and an azimuth of 25.
  std::vector<std::wstring> lines = {
      L"", L"(", L"    local tor = maxOps.getNodeByHandle " + std::to_wstring(handle),
      L"    tor.inkStyle = 1", L"    local cam = getActiveCamera()",
      L"    if cam == undefined do cam = (for c in cameras where superClassOf c == camera "
      L"collect c)[1]",
      L"    local tp = tor.pos, cp = if cam != undefined then cam.pos else (tp + [0, -800, 50])",
      L"    local az = (atan2 (tp.x - cp.x) (tp.y - cp.y)) + 25",
      // The switch is reported with the result, so the script remembers whether it turned it.
      L"    local envOff = (try (classOf environmentMap == VRaySky) catch false); if envOff do "
      L"useEnvironmentMap = false"};
  for (const std::vector<QrSetting>& group : kGroups) {
    std::wstring line = L"   ";
    for (size_t i = 0; i < group.size(); ++i)
      line += (i ? L"; qrSet " : L" qrSet ") + Quoted(group[i].name) + L" " + group[i].value;
    lines.push_back(line);
  }
  // SisterSetup takes the run as a success only if the answer starts with this head, so the two
  // must match. The 9 degrees repeat sunElevation above.
  lines.push_back(
      L"    \"Quorvane Render: the tornado as its own volume; a low sun behind it (azimuth \" + "
      L"((az as integer) as string) + \", 9 deg), storm sky, deep cloud shadows. Render from \" "
      L"+ (if cam != undefined then cam.name else \"the view\") + \".\" + (if envOff then "
      L"\"\\nuseEnvironmentMap: off (the environment map was a V-Ray sky).\" else \"\")");
  lines.push_back(L")");
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? L"\n" : L"") + lines[i];
  return text;
}

std::wstring FlashKeyLine(int frame, const tn::VortexParams& vortex,
                          const std::vector<TnFlashLight>& lights, float unitsPerMetre, bool vray,
                          bool* outLit) {
  // Without a light brighter than 0 the key stays at the vortex, at cloud base height, with
  // intensity 0.
  float x = vortex.x, y = vortex.y, z = vortex.z + vortex.cloudBase, intensity = 0.0f;
  for (const TnFlashLight& l : lights) {
    // The brightest light wins, and among equals the first, since one lamp stands for all of the
    // frame's lights.
    if (l.intensity > intensity) {
      x = l.x;
      y = l.y;
      z = l.z;
      intensity = l.intensity;
    }
  }
  // The threshold affects only the lit count; a fainter flash is still keyed with its own
  // intensity.
  if (outLit) *outLit = intensity > 0.01f;
  const double u = unitsPerMetre;
  // The lamp hangs 150 metres below the light: z 600 at 100 units per metre gives 45000. Intensity
  // 0.5 becomes a multiplier of 200 for V-Ray and 30 for Corona.
  return L"at time " + std::to_wstring(frame) + L" (fl.pos = [" + ScriptNumber(u * x) + L"," +
         ScriptNumber(u * y) + L"," + ScriptNumber(u * (double(z) - 150.0)) +
         L"]; fl.multiplier = " + ScriptNumber(double(intensity) * (vray ? 400.0 : 60.0)) + L")";
}
