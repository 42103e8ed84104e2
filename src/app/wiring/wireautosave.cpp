// Changes -> disk: what changed since it was last saved (the settings, presets and feed list, the
// pads, the playlist) is written every few seconds, so a crash or a power cut loses little.
#include "app/form1.h"

#include "core/errors.h"

namespace kz {

void TForm1::wireAutoSave() {
    AutoSave.addPart(
        {[this] { return Settings.HasUnsavedChanges(); }, [this] { Settings.SaveChangedSettings(); }});
    AutoSave.addPart({[this] { return EffectPads.HasUnsavedChanges(); }, [this] { EffectPads.SaveSound(); }});
    AutoSave.addPart({[this] { return Player.HasUnsavedPlayList(); },
                      [this] {
                          if (QString error; !Player.SavePlayList(playListPath(), &error))
                              throw TKazaguruError(error);
                      }});
}

} // namespace kz
