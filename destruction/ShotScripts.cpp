/*
 * Builds MAXScript source as text; nothing is run here. Each script starts from ShotScriptHead,
 * which opens a block and binds tor to the tornado's node, and ends with an expression whose
 * string is the report. ShotSceneScript prepares objects, a path and a camera, while
 * LinkWeatherScript and LinkShatterScript share kWindFn to ask the tornado for its wind and hand
 * it on to other objects. In the scripts m is the scene units in one metre.
 */
#include "destruction/ShotScripts.h"

#include "plugin/ScriptLiteral.h"

// Also the key of the lookup in ShotSceneScript, so a later run moves the existing camera rather
// than making another.
const wchar_t* const kTnShotCameraName = L"QuorvaneTornado_ShotCam";
const wchar_t* const kTnShotCameraTargetName = L"QuorvaneTornado_ShotCam.Target";

namespace {

std::wstring Q(const wchar_t* text) {
  return ScriptStringLiteral(text);
}

// "windat" answers five blank-separated numbers; fewer fields count as no wind.
const wchar_t kWindFn[] =
    L"    fn windFields tor p f = (filterString ((tornadoCommand tor \"windat\" (p.x as string + "
    L"\" \" + p.y as string + \" \" + p.z as string + \" \" + f as string)) as string) \" \")\n"
    L"    fn windAt tor p f = (local r = windFields tor p f; if r.count < 5 then [0, 0, 0] else "
    L"[r[1] as float, r[2] as float, r[3] as float])\n";

}  // namespace

// Ends in the middle of a line inside an open parenthesis: the caller must go on with a newline
// and close the block itself.
std::wstring ShotScriptHead(ULONG tornado) {
  return L"\n(\n    local tor = maxOps.getNodeByHandle " + std::to_wstring(tornado);
}

// The targets are visible geometry other than tornado objects, camera targets and ground. isGround
// drops what is tagged to be ignored, or is wider than 60 m and flatter than 5 % of its width: 100
// m wide and 4 m high is ground, 6 m high is not. With no target left a demo town is built, seed 7
// fixing its random layout, and the second search passes true for all, which also admits hidden
// geometry.
std::wstring ShotSceneScript(ULONG tornado) {
  const std::wstring cam = Q(kTnShotCameraName);
  // The path follows the longer side of the objects' box and goes 120 m past it: a span of 200 m
  // gives 220 m either side of the centre. A tornado already animated in position keeps its path
  // and timeline; otherwise a range under 200 frames becomes 0 to 240, and linear tangents keep
  // the speed even. The camera stands square to the path at 0.7 of the span but no nearer than 260
  // m, so 500 m puts it 350 m away.
  return ShotScriptHead(tornado) +
         L"\n    local m = units.decodeValue \"1m\"\n"
         L"    fn isGround o m = ((getUserProp o " +
         Q(L"QuorvaneTornadoIgnore") +
         L") != undefined or (local b = nodeGetBoundingBox o (matrix3 1); local d = b[2] - b[1]; "
         L"local w = amax d.x d.y; w > 60 * m and d.z < 0.05 * w))\n"
         L"    fn sceneObjects tor m all = (for o in geometry where o != tor and (all or (not "
         L"o.isHidden and classOf o != QuorvaneTornado)) and classOf o != Targetobject and not "
         L"(isGround o m) collect o)\n"
         L"    local objs = sceneObjects tor m false\n"
         L"    local demo = objs.count == 0\n"
         L"    if demo do (\n"
         L"        seed 7\n"
         L"        local g = plane name:" +
         Q(L"QTN_Ground") +
         L" length:(900 * m) width:(900 * m) lengthsegs:1 widthsegs:1 pos:[0, 0, 0] "
         L"wirecolor:(color 92 98 84)\n"
         L"        setUserProp g " +
         Q(L"QuorvaneTornadoIgnore") +
         L" \"1\"\n"
         L"        for i = 1 to 14 do (local w = random 8 16; box name:(" +
         Q(L"QTN_House") +
         L" + i as string) width:(w * m) length:(w * (random 0.8 1.4) * m) height:((random 6 26) "
         L"* m) pos:[(-195 + 26 * i) * m, (random -28 28) * m, 0] wirecolor:(color (random 150 "
         L"200) (random 140 180) (random 120 160)))\n"
         L"        for i = 1 to 10 do (local o = box name:(" +
         Q(L"QTN_Car") +
         L" + i as string) width:(1.8 * m) length:(4.4 * m) height:(1.5 * m) pos:[(random -220 "
         L"220) * m, (random -14 14) * m, 0] wirecolor:(color (random 40 220) 60 60); setUserProp "
         L"o " +
         Q(L"QuorvaneCityPartKind") + L" " + Q(L"car") +
         L")\n"
         L"        for i = 1 to 9 do (local o = cylinder name:(" +
         Q(L"QTN_Pole") +
         L" + i as string) radius:(0.15 * m) height:(9 * m) pos:[(-200 + 45 * i) * m, -40 * m, 0] "
         L"wirecolor:(color 90 80 70); setUserProp o " +
         Q(L"QuorvaneCityPartKind") + L" " + Q(L"pole") +
         L")\n"
         L"        for i = 1 to 12 do (local o = cone name:(" +
         Q(L"QTN_Tree") +
         L" + i as string) radius1:(2.5 * m) radius2:(0.2 * m) height:(9 * m) pos:[(random -220 "
         L"220) * m, (random 38 60) * m, 0] wirecolor:(color 50 110 45); setUserProp o " +
         Q(L"QuorvaneCityPartKind") + L" " + Q(L"tree") +
         L")\n"
         L"        objs = sceneObjects tor m true\n"
         L"    )\n"
         L"    local lo = [1e30, 1e30, 1e30], hi = [-1e30, -1e30, -1e30]\n"
         L"    for o in objs do (local b = nodeGetBoundingBox o (matrix3 1); lo = [amin lo.x "
         L"b[1].x, amin lo.y b[1].y, amin lo.z b[1].z]; hi = [amax hi.x b[2].x, amax hi.y b[2].y, "
         L"amax hi.z b[2].z])\n"
         L"    local c = [(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, lo.z]\n"
         L"    local span = amax (hi.x - lo.x) (hi.y - lo.y)\n"
         L"    local dir = if (hi.x - lo.x) >= (hi.y - lo.y) then normalize [1, 0.06, 0] else "
         L"normalize [0.06, 1, 0]\n"
         L"    local kept = tor.pos.isAnimated\n"
         L"    if not kept do (\n"
         L"        if (animationRange.end - animationRange.start).frame < 200 do animationRange = "
         L"interval 0 240\n"
         L"        local half = span / 2 + 120 * m\n"
         L"        with animate off tor.pos = c - dir * half\n"
         L"        with animate on at time animationRange.end tor.pos = c + dir * half\n"
         L"        for a in #(tor.pos.controller.x_position.controller, "
         L"tor.pos.controller.y_position.controller, tor.pos.controller.z_position.controller) do "
         L"for k in a.keys do (k.inTangentType = #linear; k.outTangentType = #linear)\n"
         L"    )\n"
         L"    local cam = getNodeByName " +
         cam +
         L"\n"
         L"    if cam == undefined do cam = targetCamera name:" +
         cam + L" fov:68 target:(targetObject name:" + Q(kTnShotCameraTargetName) +
         L")\n"
         L"    local side = normalize (cross dir [0, 0, 1])\n"
         L"    local dist = amax (span * 0.7) (260 * m)\n"
         L"    cam.pos = c + side * dist + [0, 0, 16 * m]\n"
         L"    cam.target.pos = c + [0, 0, 55 * m]\n"
         L"    viewport.setCamera cam\n"
         L"    sliderTime = animationRange.start\n"
         L"    (if demo then \"demo town built, \" else objs.count as string + \" objects in the "
         L"scene, \") + (if kept then \"your path kept\" else \"path made through them\") + \", "
         L"camera \" + " +
         cam + L"\n)";
}

// Receivers are found by property, not by class: windAngle, or windAmp together with windPeriod.
// Earlier keys are removed first, using the frame list stored on the object under a name that ends
// in the tornado's handle, so a repeat run replaces its own keys and leaves those at other frames.
// The removal counts down because deleting a key shifts the later ones.
std::wstring LinkWeatherScript(ULONG tornado) {
  // A cable's base amplitude and period are stored once, before its first keys, so repeat runs do
  // not build on raised values. The wind is sampled at the object's centre on every second frame.
  // Horizontal speed adds 0.06 m of amplitude per m/s up to 90 m/s: 50 m/s adds 3 m, 120 m/s adds
  // 5.4 m. The period shrinks with speed but not below 3: a base of 30 at 12 m/s gives 30 * 12 /
  // 24 = 15.
  return ShotScriptHead(tornado) + L"\n    local m = units.decodeValue \"1m\"\n" + kWindFn +
         L"    local note = " + Q(L"QuorvaneTornadoKeyed_") + L" + " + std::to_wstring(tornado) +
         L" as string\n"
         L"    fn dropNoted o prop frames = (try (local c = getPropertyController o prop; if c != "
         L"undefined do for k = c.keys.count to 1 by -1 where findItem frames "
         L"(c.keys[k].time.frame "
         L"as integer) > 0 do deleteKey c k) catch ())\n"
         L"    local nw = 0, nc = 0\n"
         L"    for o in objects where o != tor do (\n"
         L"        local isWx = isProperty o #windAngle\n"
         L"        local isCable = isProperty o #windAmp and isProperty o #windPeriod\n"
         L"        if isWx or isCable do (\n"
         L"            local prev = getUserProp o note\n"
         L"            local frames = if prev == undefined then #() else for s in filterString "
         L"(prev as string) \",\" collect s as integer\n"
         L"            if isCable do (\n"
         L"                try (if getUserProp o " +
         Q(L"QuorvaneTornadoBaseAmp") + L" == undefined do (setUserProp o " +
         Q(L"QuorvaneTornadoBaseAmp") + L" (o.windAmp as string); setUserProp o " +
         Q(L"QuorvaneTornadoBasePeriod") +
         L" (o.windPeriod as string))) catch ()\n"
         L"                try (o.windOn = true) catch ()\n"
         L"                dropNoted o #windAmp frames; dropNoted o #windPeriod frames\n"
         L"            )\n"
         L"            if isWx do (dropNoted o #windAngle frames; if isProperty o #windSpeed do "
         L"dropNoted o #windSpeed frames)\n"
         L"            local baseAmp = try ((getUserProp o " +
         Q(L"QuorvaneTornadoBaseAmp") +
         L") as float) catch (0.0)\n"
         L"            local basePeriod = try ((getUserProp o " +
         Q(L"QuorvaneTornadoBasePeriod") +
         L") as float) catch (0.0)\n"
         L"            local keyed = \"\"\n"
         L"            for f = (animationRange.start.frame as integer) to "
         L"(animationRange.end.frame "
         L"as integer) by 2 do (\n"
         L"                local u = windAt tor o.center f\n"
         L"                local speed = sqrt (u.x * u.x + u.y * u.y)\n"
         L"                with animate on at time f (\n"
         L"                    if isWx do (try (o.windAngle = atan2 u.y u.x; if isProperty o "
         L"#windSpeed do o.windSpeed = speed * m) catch ())\n"
         L"                    if isCable do (try (o.windAmp = baseAmp + (amin speed 90) * 0.06 * "
         L"m; o.windPeriod = amax 3 ((basePeriod * 12 / (12 + speed)) as integer)) catch ())\n"
         L"                )\n"
         L"                keyed += (if keyed == \"\" then \"\" else \",\") + f as string\n"
         L"            )\n"
         L"            setUserProp o note keyed\n"
         L"            if isWx do nw += 1\n"
         L"            if isCable do nc += 1\n"
         L"        )\n"
         L"    )\n"
         L"    \"Keyed from the tornado's wind over the timeline: \" + nw as string + \" Quorvane "
         L"Weather object(s), \" + nc as string + \" cable / net object(s).\"\n)";
}

// For each object with a matching modifier, searches the timeline for the frame where the tornado
// is nearest in plan; a tie keeps the earlier frame. The wind there sets the push: speed from the
// first two fields and core from the fourth, or 30 and 40 when fewer than five come back. Of
// several matching modifiers the last in the list is set.
std::wstring LinkShatterScript(ULONG tornado) {
  // The marker goes on the side facing the tornado, half the footprint's diagonal from the centre;
  // the 0.0001 keeps normalize from a zero vector when the path crosses the centre exactly. It is
  // looked up by name first, so a repeat run reuses it. Push speed is 0.8 of the wind, at most
  // 120: 100 m/s gives 80, 160 m/s gives 120. The radius is 1.5 times the larger of half diagonal
  // and core: 10 m and 40 m give 60 m. A failed simulation becomes report text and the loop goes
  // on.
  return ShotScriptHead(tornado) + L"\n    local m = units.decodeValue \"1m\"\n" + kWindFn +
         L"    local a = animationRange.start.frame as integer, b = animationRange.end.frame as "
         L"integer\n"
         L"    local n = 0, rep = \"\"\n"
         L"    for o in geometry where o != tor do (\n"
         L"        local mods = for md in o.modifiers where (local cn = (classOf md) as string; cn "
         L"== " +
         Q(L"QuorvaneShatter") + L" or cn == " + Q(L"Quorvane_Shatter") + L" or md.name == " +
         Q(L"Quorvane Shatter") +
         L") collect md\n"
         L"        if mods.count > 0 do (\n"
         L"            local md = mods[mods.count]\n"
         L"            local c = o.center\n"
         L"            local bf = a, best = 1e30\n"
         L"            for f = a to b do (local p = at time f tor.pos; local d = distance [p.x, "
         L"p.y, "
         L"0] [c.x, c.y, 0]; if d < best do (best = d; bf = f))\n"
         L"            local r = windFields tor c bf\n"
         L"            local speed = 30.0, core = 40.0\n"
         L"            if r.count >= 5 do (speed = sqrt ((r[1] as float) ^ 2 + (r[2] as float) ^ "
         L"2); "
         L"core = r[4] as float)\n"
         L"            local mkName = " +
         Q(L"QuorvaneTornado_Impact_") +
         L" + o.name\n"
         L"            local mk = getNodeByName mkName\n"
         L"            if mk == undefined do mk = point name:mkName size:(2 * m) "
         L"centermarker:true\n"
         L"            local bb = nodeGetBoundingBox o (matrix3 1)\n"
         L"            local rad = (distance [bb[1].x, bb[1].y, 0] [bb[2].x, bb[2].y, 0]) / 2\n"
         L"            local p = at time bf tor.pos\n"
         L"            local dir = normalize ([p.x - c.x, p.y - c.y, 0] + [0.0001, 0, 0])\n"
         L"            mk.pos = c + dir * rad\n"
         L"            md.impactNode = mk; md.pushFrame = bf; md.pushSpeed = amin 120 (speed * "
         L"0.8); "
         L"md.pushRadius = amax (rad * 1.5) (core * 1.5 * m)\n"
         L"            local res = try ((shatterOps.simulate o) as string) catch (\"simulate "
         L"failed: "
         L"\" + getCurrentException())\n"
         L"            n += 1\n"
         L"            rep += \"\\n\" + o.name + \": frame \" + bf as string + \", \" + (speed as "
         L"integer) as string + \" m/s - \" + res\n"
         L"        )\n"
         L"    )\n"
         L"    if n == 0 then \"No object with a Quorvane Shatter modifier in the scene.\" else "
         L"\"Linked \" + n as string + \" Quorvane Shatter object(s) to the tornado:\" + rep\n)";
}
