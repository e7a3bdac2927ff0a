#pragma once

// A tab that shows what it read follows the frame's "Установить  ID"
// through its slot onModulIDChanged(int), which the frame calls once when
// the tab is added and again at every "Установить  ID":
//
//     void Panel::onModulIDChanged(int id)
//     {
//         if (!modulIDChanged(&modulID, id))   // int modulID = -1
//             return;
//         ... nothing read from the module before holds: show it unread ...
//     }
//
// True when `id` is another module than the one `*known` names; `*known`
// then names `id`. The first address told (while `*known` is -1) is no
// change: nothing has been read yet.
bool modulIDChanged(int *known, int id);
