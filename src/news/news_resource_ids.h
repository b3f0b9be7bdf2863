// Resource ids of the news windows; read by the resource compiler too.
#pragma once

#define IDD_NEWS_MESSAGE 101
#define IDD_NEWS_CONFIG 102
#define IDI_CHANNEL_ON 105
#define IDI_CHANNEL_OFF 106

#define IDC_NEWS_TOP_TEXT 1000
#define IDC_NEWS_MORE_INFO 1002
#define IDC_NEWS_CONFIG_TEXT 1003
#define IDC_NEWS_SETTINGS 1008
#define IDC_NEWS_CHANNEL_LIST 1009
#define IDC_NEWS_HTML_PLACE 1016
