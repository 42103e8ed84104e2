#include "broadcast/formhandshake.h"

#include "settings/controlmodel.h"

namespace kz {

THandshakeValues FormHandshakeValues(const TControlModel& model, const TStreamDescription& d) {
    const TMainForm& f = model.Form1;
    const TInfoAddDlgForm& info = model.InfoAddDlg;
    THandshakeValues v;
    v.MountPoint = d.MountPoint;
    v.ContentType = d.ContentType;
    v.BitrateText = d.BitrateText;
    v.SampleRateText = d.SampleRateText;
    v.ChannelsText = d.ChannelsText;
    v.Title = f.EditTitle.text();
    v.URL = f.EditURL.text();
    v.Genre = f.EditGenre.text();
    v.Description = f.EditDesc.text();
    v.Password = f.EditPassword.text();
    v.DJ = info.EditDJ.text();
    v.Public = info.CheckPublicServer.checked();
    v.ICQ = info.EditICQ.text();
    v.AIM = info.EditAIM.text();
    v.IRC = info.EditIRC.text();
    // icecast reads an Ogg source's name and genre as UTF-8 (as it reads the Vorbis comments), and
    // drops them when they are not; an MP3 source's in the mount's charset, the one the station
    // chose its title charset for.
    v.Utf8Text = f.SelectMetaCharset.itemIndex() == kMetaCharsetUtf8 || StreamFormat(d.Kind).ogg;
    return v;
}

} // namespace kz
