// The kinds of message box the installer shows; each kind decides the box's texts and buttons.
#pragma once

enum EnumMsgType {
    MSG_CANCEL_INSTALL = 2,        // closing during a run: "Continue" / "Cancel"
    MSG_APP_RUNNING = 3,           // the product is running
    MSG_PATH_ERROR = 4,            // invalid installation path
    MSG_INSTALL_TIMEOUT = 6,       // the installer ran past its time-out
    MSG_MD5_FAIL = 7,              // the package check failed
    MSG_URL_FAIL = 8,              // download failed on the server side
    MSG_INTERNET_FAIL = 9,         // the network is down
    MSG_INTERNET_TIMEOUT = 10,     // the download was interrupted
    MSG_NO_ENOUGH_SPACE = 11,      // not enough disk space
    MSG_CLICK_SHORTCUT = 12,       // the product could not be started
    MSG_NOT_SUPPORT_COUNTRY = 14,  // the product is not offered in the user's region
};
