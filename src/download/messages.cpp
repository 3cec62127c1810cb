/*
 * Builds, on the first call only, the one table of captions, messages and page markers that the
 * download code reads through Msg(), passing every UTF-8 literal through Gbk so all of them share
 * one encoding.
 */
#include "download/messages.h"

namespace dl {

const Texts& Msg() {
    // A function-local static is initialised once, even when several worker threads call Msg() at
    // the same moment; every later call returns the same table, so a caller may keep the
    // reference.
    static const Texts texts = [] {
        Texts t;
        t.productName = Gbk(u8"Sorvane");
        t.noResult = Gbk(u8"\r\n\r\n咋 的 ? 薯 片 吃 多 了, 小 说 也 下 空 气 ?");
        t.chapterError = Gbk(u8"\r\n\r\n章 节 出 错 , 未 能 获 取 到 章 节 ");
        t.addressLead = Gbk(u8"\r\n\r\n下载地址：\r\n\r\n");
        // StillRunning and the progress step compare the search button's caption with this text to
        // tell whether a download runs.
        t.stopCaption = Gbk(u8"停止");
        t.searchCaption = Gbk(u8"搜索");
        t.downloadCaption = Gbk(u8"下载");
        t.throttleHead = Gbk(u8"\r\n\r\n网 站 要 求 放 慢 速 度 , 暂 停 ");
        t.throttleTail = Gbk(u8" 秒 后 继 续 下 载");
        t.tooLarge = Gbk(u8"\r\n\r\n小 说 文 本 超 过 1 GB , 下 载 已 停 止 , 已 下 载 的 章 节 保 留");
        t.saveCaption = Gbk(u8"保存");
        t.labelSeparator = Gbk(u8" / ");
        t.labelUnit = Gbk(u8"/ 页");
        t.doneLabel = Gbk(u8"----- 已 下 载 完 成 -----");
        t.failedHead = Gbk(u8"\r\n\r\n已 下 载 完 成 , 其 中 ");
        t.failedTail = Gbk(u8" 章 获 取 失 败");
        t.pageTitleHead = Gbk(u8"第 ");
        t.pageTitleTail = Gbk(u8" 页");
        t.entryTitleHead = Gbk(u8"第 ");
        t.entryTitleTail = Gbk(u8" 章");

        t.tocLinkStart = Gbk(u8"<li><span></span><a href=\"");
        t.tocLinkEnd = Gbk(u8"</a></li>");
        t.linkSplit = Gbk(u8"\">");
        t.bTextStart = Gbk(u8"id=\"txt\">");
        t.bTextEnd = Gbk(u8"<div class=\"report");
        t.bParagraph = Gbk(u8"<br/><br/>");
        t.emOpen = Gbk(u8"<em><em>");
        t.emClose = Gbk(u8"</em></em>");

        t.aTitleBlockStart = Gbk(u8"div class=\"titlename");
        t.aTitleBlockEnd = Gbk(u8"<div id=\"txttop");
        t.aTitleStart = Gbk(u8">");
        t.aTitleEnd = Gbk(u8"</div>");
        t.aTextStart = Gbk(u8"articlecon font-normal\">");
        t.aTextEnd = Gbk(u8"<div id=\"navup\"><script");
        t.aParagraph = Gbk(u8"</p><p>");

        t.divClose = Gbk(u8"</div>");
        t.blank = Gbk(u8" ");
        t.fullBlank = Gbk(u8"　");
        t.paragraphBreak = Gbk(u8"　　\r\n");
        t.nbsp = Gbk(u8"&nbsp;");
        t.lineBreak = Gbk(u8"\r\n");
        return t;
    }();
    return texts;
}

}  // namespace dl
