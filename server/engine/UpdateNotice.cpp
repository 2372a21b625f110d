#include "server/engine/UpdateNotice.h"

#include "platform/text/AnsiText.h"

namespace kavo::engine {

UpdateNotice ComposeUpdateNotice(const std::vector<TargetItemRef>& updated) {
    UpdateNotice notice;
    notice.summary = "ページが更新されました (" + std::to_string(updated.size()) + "件)";
    for (std::size_t i = 0; i < updated.size() && i < kNoticeNames; ++i) {
        if (i > 0) {
            notice.body += '\n';
        }
        // Names come from the user's list: they are shown as text, never as markup.
        notice.body += text::ToUtf8(updated[i]->name);
    }
    if (updated.size() > kNoticeNames) {
        notice.body += "\nほか" + std::to_string(updated.size() - kNoticeNames) + "件";
    }
    return notice;
}

}  // namespace kavo::engine
