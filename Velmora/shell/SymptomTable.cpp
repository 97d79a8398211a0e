/*
 * Holds the troubleshooting text: groups of symptoms, each with a cause and the fixes to try.
 * symptomGroups() is the way in; its first call runs buildTable(), which uses symptom() and fix()
 * to turn UTF-8 literals into records, and later calls return the same table. Nothing here reads
 * the current settings, so a fix may advise a state the user already has. The texts quote labels
 * and defaults by hand, and no compiler check ties them to the real dials.
 */
#include "shell/SymptomTable.h"

namespace velmora {

namespace {

// A fix's tab goes with the first word of its place text: Motion with motion, and likewise for
// Framing, Zones and Camera. The match is kept by hand in each fix() call.
constexpr InspectorTab motion = InspectorTab::motion;
constexpr InspectorTab framing = InspectorTab::framing;
constexpr InspectorTab zones = InspectorTab::zones;
constexpr InspectorTab camera = InspectorTab::camera;

// The four texts are all plain pointers, so swapped arguments still compile. Verb and setting read
// as one phrase, such as "Lower" with "Max speed" or "Set" with "Anticipation to 0", so the
// setting may include a target value. The tab is left out where the control is not on an inspector
// tab: under the picture, in the picture or on the camera itself.
Fix fix(const char* verb, const char* setting, const char* place, const char* note,
        std::optional<InspectorTab> tab = std::nullopt) {
    // The random id tells apart fixes with the same wording, but it differs from one run to the
    // next, so it cannot serve as a stored key. fromUtf8() is needed because the texts contain
    // arrows and degree signs.
    return {QUuid::createUuid(),      QString::fromUtf8(verb), QString::fromUtf8(setting),
            QString::fromUtf8(place), QString::fromUtf8(note), tab};
}

// Unlike a fix, a symptom has a fixed id, the same in every run. The ids all differ, across groups
// too, and nothing here checks that, so a new entry has to keep it so.
Symptom symptom(const char* id, const char* title, const char* why, std::vector<Fix> fixes) {
    return {QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(why), std::move(fixes)};
}

// Places and defaults name the dials exactly as the inspector and the bars under the picture label
// them; a label changed there must change here too.
std::vector<SymptomGroup> buildTable() {
    // These six texts each serve several fixes. Fixes for a single axis spell out their own: pan's
    // 8 °/s stands again in "trail" and tilt's 4 °/s in "bob", so a new speed default has to be
    // changed there as well.
    const char* const panAndTiltSpeed = "Motion → Pan (and Tilt). Default 8 °/s pan, 4 °/s tilt.";
    const char* const panAndTiltInertia = "Motion → Pan (and Tilt). Default 50 % pan, 60 % tilt.";
    // Pan's 1.2 is repeated in "trail".
    const char* const panAndTiltResponsiveness = "Motion → Pan (and Tilt). Default 1.2 pan, 1 tilt.";
    // Serves two switches: ignoring small movements, and the Smart re-centring in "offcentre". "On
    // by default" has to hold for both. Since they start on, the advice to turn them on helps only
    // a user who has switched them off.
    const char* const holdBoxSwitch = "Framing → Hold box. On by default.";
    // The first Framing is the tab and the second a section on it, beside Hold box, so the
    // repeated word belongs there.
    const char* const anticipation = "Framing → Framing → Anticipation. Default 60 %.";
    // As the default is 0 %, the advice under "lazy" to lower smoothing is for a user who has
    // raised it, perhaps for "jitter".
    const char* const smoothing = "Motion → Subject. Default 0 %.";

    // Long texts are split into adjacent literals, which are joined with nothing between them, so
    // each piece but the last must end in a space. Groups, symptoms and fixes keep the order
    // written here.
    std::vector<SymptomGroup> groups;
    // Some of these symptoms are opposites and turn the same dial both ways. Inertia is raised for
    // "fast", "snappy" and "overshoot" but lowered for "lazy". Responsiveness is lowered for
    // "snappy" and "overshoot" but raised for "lazy" and "hesitate". If a dial's effect changes,
    // every entry that names it needs another look. The hold box default of 8 % by 12 % is in
    // "fidget", its height again in "bob" and its width in "offcentre", so a new size means three
    // edits.
    groups.push_back(
        {QStringLiteral("Movement"),
         {
             symptom(
                 "fast", "The camera moves too fast",
                 "Max speed is the ceiling on how fast the camera may move, however fast the subject goes.",
                 {fix("Lower", "Max speed", panAndTiltSpeed,
                      "The first dial to reach for. Lower gives calmer, broadcast-style moves.", motion),
                  fix("Raise", "Inertia", panAndTiltInertia,
                      "A heavier camera picks up speed more gently, so sudden dashes look less hurried.",
                      motion)}),
             symptom("snappy", "Starts and stops are snappy or jerky",
                     "The camera is light on its feet: it reaches speed and settles almost at once.",
                     {fix("Raise", "Inertia", panAndTiltInertia,
                          "Higher is heavier: slower to pick up speed and slower to settle.", motion),
                      fix("Lower", "Responsiveness", panAndTiltResponsiveness,
                          "The camera closes the gap more gently, so moves start and end softer.", motion),
                      fix("Turn on", "Ignore small movements near the aim point", holdBoxSwitch,
                          "Small shifts inside the hold box no longer start a move.", framing)}),
             symptom(
                 "overshoot", "It overshoots, then comes back",
                 "The camera is correcting harder than it can settle.",
                 {fix("Raise", "Inertia", panAndTiltInertia,
                      "A heavier camera settles more gently instead of swinging past the subject.", motion),
                  fix("Lower", "Responsiveness", panAndTiltResponsiveness,
                      "The camera corrects less eagerly, so it has time to settle on the aim point.",
                      motion)}),
             symptom(
                 "lazy", "It feels late or lazy",
                 "The camera waits too long before closing the gap between the subject and the aim point.",
                 {fix("Raise", "Responsiveness", panAndTiltResponsiveness,
                      "The camera closes the gap to the subject sooner.", motion),
                  fix("Lower", "Inertia", panAndTiltInertia, "A lighter camera picks up speed faster.",
                      motion),
                  fix("Raise", "Anticipation", anticipation,
                      "The camera matches more of a walking subject's speed instead of waiting for the gap "
                      "to "
                      "grow.",
                      framing),
                  fix("Lower", "Detection smoothing", smoothing,
                      "Less steadying lets the camera react sooner when the person starts to move.",
                      motion)}),
             symptom(
                 "hesitate", "It hesitates before it moves",
                 "The camera waits for the subject to leave the hold box, or closes the gap slowly.",
                 {fix(
                     "Raise", "Responsiveness", panAndTiltResponsiveness,
                     "Once the subject leaves the hold box the camera closes the gap more eagerly. A smaller "
                     "hold box makes it start sooner too.",
                     motion)}),
             symptom("jitter", "It jitters while the person stands still",
                     "Detections wobble from frame to frame even when someone is standing still, and the "
                     "camera is "
                     "following the wobble.",
                     {fix("Raise", "Detection smoothing", smoothing,
                          "Steadies the person's box so the camera ignores the wobble. Higher is calmer but "
                          "reacts a "
                          "little later.",
                          motion),
                      fix("Turn on", "Ignore small movements near the aim point", holdBoxSwitch,
                          "Movements inside the hold box are ignored, so a person standing still keeps the "
                          "camera "
                          "still.",
                          framing),
                      fix("Set", "Anticipation to 0", anticipation,
                          "The camera stops treating the wobble as walking speed and feeding it forward.",
                          framing)}),
             symptom(
                 "fidget", "It keeps making small corrections",
                 "Every gesture or shift of weight is being followed.",
                 {fix("Turn on", "Ignore small movements near the aim point", holdBoxSwitch,
                      "Gestures and shifts of weight inside the hold box no longer move the camera.",
                      framing),
                  fix("Raise", "Hold box width and height",
                      "Framing → Hold box. Default 8 % wide, 12 % tall.",
                      "A bigger box ignores bigger movements. With Edit Overlays on you can drag its edges.",
                      framing),
                  fix("Raise", "Wait before growing back", "Framing → Hold box. Default 1.5 s.",
                      "The box grows back only after the person has settled for longer, so one correction "
                      "ends "
                      "before the next begins.",
                      framing)}),
             symptom("bob", "It bobs up and down",
                     "Tilt is following head height as the person nods, sits or gestures.",
                     {fix("Turn on", "Freeze tilt (pan only)", "Motion → Tilt. Off by default.",
                          "The camera only pans; the tilt stays where it is.", motion),
                      fix("Lower", "Tilt max speed", "Motion → Tilt → Max speed. Default 4 °/s.",
                          "Slower tilting turns nods into a gentle drift.", motion),
                      fix("Raise", "Hold box height", "Framing → Hold box → Height. Default 12 %.",
                          "A taller box ignores the head moving up and down.", framing)}),
         }});
    // Aim top–bottom counts down from the top edge: lower values hold the head higher, so 20 %
    // sits above the default 35 %. The fixes under "shot" are conditions that must all hold: a
    // followed person, Tracking on and Freeze zoom off. Freeze zoom is on by default, so the shot
    // sizes stay unavailable until the user turns it off. "trail" names pan alone and so writes
    // out its defaults instead of using the shared texts, which give tilt's too.
    groups.push_back(
        {QStringLiteral("Framing"),
         {
             symptom("offcentre", "The person ends up off the aim point",
                     "With a plain hold box the camera only brings the subject back to the edge of the box, "
                     "not to the "
                     "aim point.",
                     {fix("Turn on", "Smart: re-centre when the subject leaves the box", holdBoxSwitch,
                          "The box shrinks when the subject leaves it, so the camera brings them all the way "
                          "back to "
                          "the aim point.",
                          framing),
                      fix("Lower", "Hold box width", "Framing → Hold box → Width. Default 8 %.",
                          "A narrower box lets the subject drift less far from the aim point.", framing)}),
             symptom("side", "I want the person to one side (rule of thirds)",
                     "The aim point decides where across the picture the person's head sits.",
                     {fix("Set", "Position to Left or Right", "Under the picture → Position.",
                          "Puts the person on that thirds line, leaving room on the other side."),
                      fix("Set", "Position to Manual", "Under the picture → Position.",
                          "Turns on Edit Overlays so you can drag the aim point anywhere. It snaps to the "
                          "centre and "
                          "thirds lines; hold Alt or Shift to place it just off one.")}),
             symptom("headroom", "Too much or too little headroom",
                     "The faint line across the picture is the height the subject's head is held at.",
                     {fix("Set", "Aim top–bottom", "Framing → Framing. Default 35 %.",
                          "Lower values hold the head higher in the picture. With Edit Overlays on you can "
                          "drag the "
                          "aim point.",
                          framing),
                      fix("Check", "Freeze tilt", "Motion → Tilt. Off by default.",
                          "While the tilt is frozen the camera cannot correct the head height.", motion)}),
             symptom("trail", "A walking person trails behind the aim point",
                     "The camera is chasing where they were instead of matching their speed.",
                     {fix("Raise", "Anticipation", anticipation,
                          "The camera matches more of the walking speed, so it trails behind less.", framing),
                      fix("Raise", "Responsiveness", "Motion → Pan. Default 1.2.",
                          "The camera closes the gap to the aim point sooner.", motion),
                      fix("Raise", "Max speed", "Motion → Pan. Default 8 °/s.",
                          "A camera held below walking speed can never catch up.", motion)}),
             symptom("shot", "A Shot button frames too tight or too loose",
                     "A shot size is worked out from the followed person's height, taken from the joints the "
                     "app can "
                     "see. With their legs out of the picture it is worked out from body proportions.",
                     {fix("Check", "Somebody is being followed", "Click a person in the picture.",
                          "Without a followed person there is no height to work the shot out from."),
                      fix("Check", "Tracking is on", "Under the picture → Tracking.",
                          "The shot sizes work with Tracking on."),
                      fix("Turn off", "Freeze zoom", "Motion → Zoom. On by default.",
                          "While it is on the shot sizes are unavailable and the app never changes the zoom.",
                          motion)}),
         }});
    // "lost" raises the Max speed that "fast" lowers, so the two explanations have to agree that
    // the dial is a limit on the camera. For the lost-subject choice, the setting text names the
    // option to select and the place text gives the default, Stay put. Under "wrong", the first
    // fix shows whom the tracker follows, the second corrects it with a click, and the third ends
    // the automatic choice.
    groups.push_back(
        {QStringLiteral("Subject"),
         {
             symptom(
                 "lost", "The person walks out of the picture",
                 "A subject who moves faster than Max speed will leave the frame.",
                 {fix("Raise", "Max speed", panAndTiltSpeed, "The camera can keep up with a faster subject.",
                      motion),
                  fix("Set", "When the subject is lost: Keep moving their way",
                      "Motion → Subject. Default Stay put.",
                      "The camera carries on in the direction the subject was heading for a few seconds, to "
                      "catch them up.",
                      motion)}),
             symptom(
                 "wrong", "It follows the wrong person",
                 "With automatic picking on, the tracker follows whoever is nearest the middle of the frame.",
                 {fix("Turn on", "People Boxes", "Under the picture → People Boxes. Off by default.",
                      "Shows a box round each person the tracker can see, so you can tell whom it follows."),
                  fix("Check", "Click the right person in the picture", "Click a person in the picture.",
                      "The camera follows the person you click."),
                  fix("Turn off", "Pick the most central person automatically",
                      "Motion → Subject. On by default.",
                      "The tracker then follows only the person you pick.", motion)}),
         }});
    // "locked" and "noclick" are two sides of one switch: with Edit Overlays on, clicks move
    // overlays, and with it off they pick a person. That is why the first note ends by telling the
    // user to turn it off again. The place text for People Boxes is the same as in "wrong",
    // written out twice, so a new label or default goes into both.
    groups.push_back(
        {QStringLiteral("Picture and overlays"),
         {
             symptom(
                 "locked", "I cannot drag a zone, the aim point or the hold box",
                 "Overlays are locked unless Edit Overlays is on, so a stray click during a show cannot move "
                 "them.",
                 {fix("Turn on", "Edit Overlays", "Under the picture → Edit Overlays. Off by default.",
                      "While it is on you can drag zones, the aim point and the hold box. Turn it off again "
                      "before the show.")}),
             symptom("noclick", "Clicking a person does nothing",
                     "While Edit Overlays is on, clicks move overlays instead of selecting people.",
                     {fix("Turn off", "Edit Overlays", "Under the picture → Edit Overlays.",
                          "With it off, clicking a person in the picture follows them.")}),
             symptom("noboxes", "I cannot see who the tracker has found",
                     "The boxes round people are hidden by default to keep the picture clear.",
                     {fix("Turn on", "People Boxes", "Under the picture → People Boxes. Off by default.",
                          "Draws a box round each person the tracker can see.")}),
         }});
    // The time in "stuck" has a special value. At the default 4 s, tracking resumes once the
    // subject has been unseen for 4 seconds; 0 does not mean at once, but waits until they are
    // seen leaving. "nozone" rests on the rule that the whole box must be inside, so a zone that
    // cuts off the head or feet does not count as entered.
    groups.push_back(
        {QStringLiteral("Preset zones"),
         {
             symptom(
                 "nozone", "A zone never triggers",
                 "The subject is in a zone only while every part of their box is inside it, including the "
                 "top and "
                 "bottom.",
                 {fix("Check", "The zone is tall enough", "Zones → the zone → Bottom edge and Top edge.",
                      "The person's whole box, head and feet included, must fit between the zone's bottom "
                      "and "
                      "top edges.",
                      zones),
                  fix("Check", "The zone is switched on", "Zones → switch next to the name.",
                      "A zone that is off is hidden from the picture unless Edit Overlays is on.", zones),
                  fix("Lower", "Dwell time", "Zones → the zone → Dwell time.",
                      "The subject need not stay as long before the camera moves to the preset.", zones)}),
             symptom(
                 "stuck", "It stays on the preset after the person has gone",
                 "In a wide preset the person can be too small to detect, so the tracker never sees them "
                 "leave.",
                 {fix("Set", "Resume if subject unseen for", "Zones, under the list. Default 4 s.",
                      "Tracking resumes once the subject has been out of sight this long. 0 waits until they "
                      "are seen leaving.",
                      zones)}),
             symptom(
                 "stopdead", "It stops dead before moving to the preset",
                 "The dwell time ended while the camera was still panning toward the preset.",
                 {fix("Turn on", "Ease onto the preset if the camera is still moving",
                      "Zones, under the list.",
                      "The camera keeps its speed and eases to a stop on the preset. On a Canon camera this "
                      "starts from the second use of each preset.",
                      zones)}),
             symptom("zoomjump", "The zoom jumps when tracking resumes",
                     "The zoom change back is not timed, so it can look abrupt on air.",
                     {fix("Turn off", "Return to the earlier zoom when tracking resumes", "Zones → the zone.",
                          "The camera keeps the preset's zoom when tracking resumes.", zones)}),
         }});
    // Reconnect comes last under "novideo" because it applies what the two fixes before it change.
    // The first of them involves two settings: a stream set to JPEG in the camera's own video
    // settings, and Video stream, which stays on Automatic (JPEG). That option's name stands in
    // both the place and the note, so renaming it takes two edits.
    groups.push_back(
        {QStringLiteral("Connection"),
         {
             symptom("fight", "The camera fights itself or moves on its own",
                     "The camera's own auto-tracking add-on and Velmora are both trying to steer the camera.",
                     {fix("Turn off", "Tracking in the camera's own auto-tracking add-on",
                          "On the camera itself.", "Only one tracker may steer the camera at a time.")}),
             symptom(
                 "novideo", "There is no picture", "Velmora reads the camera's JPEG video stream.",
                 {fix("Check", "One stream is set to JPEG",
                      "Camera → Video stream. Default Automatic (JPEG).",
                      "Set one of the camera's three streams to JPEG in its own video settings, and leave "
                      "Video "
                      "stream on Automatic (JPEG).",
                      camera),
                  fix("Check", "Address, user name and password", "Camera → Address, User name and Password.",
                      "Without the right login the camera sends no video. Press Reconnect after a change.",
                      camera),
                  fix("Check", "Reconnect", "Camera → Reconnect.",
                      "Applies changes to the address, login or video stream.", camera)}),
         }});
    return groups;
}

} // namespace

const std::vector<SymptomGroup>& symptomGroups() {
    // Built on the first call and kept until the program exits, so callers can hold the reference.
    // C++ makes a second thread wait if two arrive during the build. Building once also keeps the
    // random fix ids unchanged for the whole run.
    static const std::vector<SymptomGroup> table = buildTable();
    return table;
}

} // namespace velmora
