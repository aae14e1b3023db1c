#ifndef ZRHAEDITORPATHS_H
#define ZRHAEDITORPATHS_H

#include <QString>

// Where the editor's settings and log live. Beside the program, as the
// editor has always kept them, when they can be there; otherwise where the
// system keeps a user's: an installed editor's folder is the system's.
class zrHAEditorPaths
{
public:
    // "./zrhaeditor.cfg" when there is one beside the program (the current
    // folder); otherwise the "zrhaeditor.cfg" of the application's
    // configuration folders, the user's (~/.config/zrHAEditor/) first, then
    // the system's (/etc/xdg/zrHAEditor/); with none, the user's, which the
    // message about a missing file then names.
    static QString configFile();
    // The program's folder when the user may write there; otherwise the
    // application's data folder (~/.local/share/zrHAEditor/), made when
    // missing.
    static QString logFolder();
};

#endif
