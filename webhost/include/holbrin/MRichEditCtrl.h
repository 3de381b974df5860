#pragma once
// The HTML editor as another program uses it: an editing surface that takes the place of a
// placeholder window, accepts HTML and pictures, hands its content back as HTML, and tells a
// notify window about its state with message 867 (EditorNotifyCode in the first parameter).
// Both windows are handles from the window registry (platform/win32 Windows.h). GUI thread only.
#include "holbrin/CHtmlEditor.h"

#include <QPointer>

#include <string>
#include <vector>

class MRichEditCtrl {
public:
    MRichEditCtrl();
    // Frees the result text only; owners call destroy first.
    ~MRichEditCtrl();
    // The copy shares the editor; only one of the two may call destroy.
    MRichEditCtrl(const MRichEditCtrl&);
    MRichEditCtrl& operator=(const MRichEditCtrl&);

    bool create(HWND placeholder, HWND notify);
    void destroy();
    // 1 from eEditorReady until the editor's window goes, else 0.
    int isInit() const;
    void show();
    void move(int x, int y, int width, int height);
    // The editing window's handle; null when there is none.
    HWND getHwnd() const;

    // Before readiness the text waits (the last one given); afterwards it goes to the body's end.
    void insertHtml(const WCHAR* html);
    void insertNextLine();
    // A picture tag with the address (escaped as an attribute value) and the caller's type.
    int insertImg(const WCHAR* address, int width, int type);
    void setHtml(const WCHAR* html);
    // Valid until the next getHtml or getInput, or the object's end.
    const WCHAR* getHtml();
    const WCHAR* getInput(bool clear);
    void getImages(std::vector<std::u16string>* images);
    void replaceImg(const WCHAR* id, const WCHAR* address, int width);
    // The selected picture's local path into `buffer` of `bufferUnits` units, cut to fit.
    bool isSelImg(WCHAR* buffer, int bufferUnits);
    void clearBody();
    void setFont(int size, unsigned long colour);
    void initStyle();
    void setDesignMode(int on);
    void execSetCommand(int command);
    void copy();
    void cut();
    void paste();
    void selectAll();
    void scrollToEnd();
    void test() {}

    CHtmlEditor* editor() const { return m_editor; }

    // The body content of a serialised document: between "<BODY>\r\n<P>" and "</P></BODY>", else
    // between "<BODY>" and "</BODY>" (letter case aside: WebKit writes tags in lower case),
    // without a trailing "</P>\r\n<P>&nbsp;". Null when the markers are missing.
    static QString bodyContent(const QString& serialised);

private:
    QPointer<CHtmlEditor> m_editor; // gone with its parent window when that closes first
    std::u16string m_result;
};
