/*
 * Supplies the fixed wording by which a chat message is sorted into a kind of request, such as
 * folder work, calendar, mail, web page, shopping, screen help or tutorial. The code here does no
 * matching: it holds constant arrays of views over UTF-16 literals, which need no set-up at run
 * time and, being inline, are one object shared by every source file that includes them. Some
 * lists overlap, so one text can hit several, and some work in pairs, where a broad list counts
 * only beside a second one. An empty entry must not be added, since every text contains the empty
 * string.
 */
#pragma once

#include <QStringView>

// The phrase lists of the message classifiers. Lower case, plain ASCII apostrophes; a leading or
// trailing space is part of the phrase ("click " needs a word after it). Order does not matter.
namespace ClassifierTables {

// Folder names; the misspellings are deliberate.
inline constexpr QStringView folderNames[] = {
    u"downloads", u"downlaods", u"donwloads", u"downlods", u"desktop", u"deskotp", u"documents", u"doucments",
    u"documens", u"pictures", u"movies", u"music"
};

// A stem such as "organi" is found in "organise", "organizing" and "organic" alike. A trailing
// space guards only the right side: "move " is not in "movement", yet it is in "remove ". Keep the
// comma after each entry, because two adjacent literals join silently into one phrase.
inline constexpr QStringView folderVerbs[] = {
    u"organi", u"organise", u"organize", u"tidy", u"clean", u"sort", u"rearrange", u"move ", u"rename",
    u"list ", u"show ", u"see ", u"what's in", u"whats in", u"what is in", u"read ", u"look in", u"look at ",
    u"check ", u"open my ", u"open the "
};

// Entries that end in a space need something typed after them, so "rename " is not found in a text
// that ends with "rename". "move it" and "make a file" have no such space and also match as the
// last words, or as the start of a longer word, as in "make a filename".
inline constexpr QStringView agentJobs[] = {
    u"organi", u"tidy ", u"tidy up", u"clean my ", u"clean up my ", u"sort my ", u"sort the ", u"rename ",
    u"research ", u"look up ", u"look into ", u"find me ", u"find a ", u"find the ", u"compare ",
    u"shortlist ", u"compile ", u"draft ", u"draft me ", u"draft a ", u"draft an ", u"compose ", u"summarise ",
    u"summarize ", u"schedule ", u"book a ", u"build me ", u"build an app", u"scaffold ", u"make a folder",
    u"make a new folder", u"make me a folder", u"create a folder", u"create a new folder",
    u"create me a folder", u"make a file", u"create a file", u"make a new file", u"create a new file",
    u"delete the folder", u"delete a folder", u"remove the folder", u"rename the ", u"rename a ",
    u"rename my ", u"rename it ", u"rename to ", u"rename it to ", u"rename that ", u"move the ", u"move my ",
    u"move it "
};

// "schedule" is also part of "scheduled" and "reschedule", so the bare word catches all three. The
// "put ..." entries name a meal because "put " alone would fit nearly anything; the bare verb
// stands in dayPlans, where a day is asked for as well.
inline constexpr QStringView calendar[] = {
    u"calendar", u"schedule", u"scheduled", u"agenda", u"today's events", u"tomorrow's events",
    u"free time", u"open slot", u"free slot", u"find a slot", u"find me a slot", u"find time", u"find me time",
    u"any time on", u"available on", u"block off", u"block out", u"set aside", u"meeting", u"meetings",
    u"put dinner", u"put lunch", u"put breakfast", u"schedule a", u"book a ", u"create event", u"create an event"
};

// A day alone makes no job ("how are you today"); a day with a question about its plans does.
inline constexpr QStringView days[] = {
    u" today", u"today ", u" tonight", u" tomorrow", u"tomorrow ", u"this week", u"next week", u"monday",
    u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday"
};

// The second half of the pair with days. "put " and "add " are far too broad alone and are
// bearable only because a day must be named too: "put gym on friday" has "put " and "friday",
// while "add some salt" has no day.
inline constexpr QStringView dayPlans[] = {
    u"what's on", u"what is on", u"whats on", u"what do i have", u"what have i got", u"am i free",
    u"am i busy", u"anything on", u"my day", u"my plans", u"appointment", u"remind me", u"put ", u"add "
};

// The leading space in " sent me" asks for a separate word before it, so "resent me" does not
// match, and neither does a text that begins with "sent me". Both the "summarise" and "summarize"
// spellings are listed, so a new phrase of that sort needs two entries.
inline constexpr QStringView mail[] = {
    u"inbox", u"unread", u"my email", u"my emails", u"my mail", u" sent me", u"draft replies",
    u"draft a reply", u"reply to", u"reply for ", u"summarise my mail", u"summarize my mail",
    u"summarise my inbox", u"summarize my inbox", u"any mail from", u"any email from"
};

// "what did" asks about mail only when mail is named ("what did you mean" is a question).
inline constexpr QStringView mailQuestions[] = {u"what did", u"did anyone", u"has anyone"};
// The second half of the pair with mailQuestions. "what did the school email say" holds "what did"
// and "email"; "what did you mean" holds none of these nouns. "mail" is also found inside "email",
// and the space in " sent" keeps out words such as "consent".
inline constexpr QStringView mailNouns[] = {u"email", u"mail", u" sent", u"wrote", u"message"};

// Phrases with an apostrophe come in two forms, "what's" and "whats", as people type both. A curly
// apostrophe is another character and equals neither, so text has to be brought to the plain one
// before it is compared.
inline constexpr QStringView currentWebPage[] = {
    u"this page", u"this tab", u"the page", u"the tab", u"current tab", u"current page",
    u"summarise this page", u"summarize this page", u"summarise this article", u"summarize this article",
    u"what's this article about", u"whats this article about", u"pull the price", u"pull from this page"
};

// "$" counts wherever it stands, whereas the pound and euro signs count only after "under ". Those
// two signs are not ASCII, so the compiler must read this file in the encoding it is saved in, or
// the entries change without an error. A shop name needs a space before it and is not found as the
// first word of a text.
inline constexpr QStringView pricesShopsMessagesApps[] = {
    u"$", u"under £", u"under €", u" amazon", u" ebay", u" bestbuy", u" etsy", u"draft an email",
    u"draft a reply", u"compose an email", u"email my team", u"email the team", u"email my ", u"text my ",
    u"text the ", u"imessage ", u"send an imessage", u"tell my friend", u"tell my team", u"message my ",
    u"build me a mac app", u"build me an app", u"build an app that", u"create a mac app", u"scaffold a",
    u"generate a mac app", u"build a menu bar", u"build me a menu bar"
};

// Wide on purpose in its verbs, narrow in its endings: "i need a " wants a space right after the
// "a", so "i need an answer" does not match. "best camera" has no closing space and so also takes
// "best cameras". "move my " is also part of "remove my ", which a change to the folder phrases
// should keep in mind.
inline constexpr QStringView researchShoppingFolders[] = {
    u"find me ", u"find a ", u"find the ", u"find cameras", u"find some ", u"research ", u"look up ",
    u"look into ", u"look for ", u"compare ", u"shortlist ", u"track down ", u"dig up ", u"shop for ",
    u"search for ", u"search the web for ", u"what's the best", u"what is the best", u"what are the best",
    u"best wireless ", u"best camera", u"best pdf", u"best mac app", u"show me a list", u"show me the best",
    u"show me cameras", u"give me a list", u"give me the best", u"give me some options", u"recommend ",
    u"any good ", u"any decent ", u"i need a ", u"i need some ", u"i want a ", u"i want some ", u"summarize ",
    u"summarise ", u"tldr ", u"tl;dr ", u"draft me a ", u"create a brief ",
    u"make a brief ", u"clean my ", u"clean up my ", u"organise my ", u"organize my ", u"categorise my ",
    u"categorize my ", u"tidy my ", u"tidy up my ", u"where did you put ", u"where did you move ",
    u"where are my ", u"where's my ", u"move all the ", u"move my ", u"rename my ", u"sort my ",
    u"what's in my ", u"whats in my ", u"what is in my ", u"see what's in ", u"see whats in ",
    u"see what is in ", u"list what's in ", u"list whats in ", u"list what is in ", u"list my ",
    u"list the contents of ", u"list contents of ", u"show me what's in ", u"show me whats in ",
    u"show me what is in ", u"show me my downloads", u"show me my desktop", u"show me my documents",
    u"look in my ", u"look at my downloads", u"look at my desktop", u"look at my documents",
    u"open my downloads", u"open my desktop", u"open my documents", u"read my ", u"read the contents of ",
    u"check my downloads", u"check my desktop", u"check my documents"
};

// Asks for a piece of writing: a job for the agent, unless what is asked for is an answer, which the
// chat gives ("write me a long answer about ...").
inline constexpr QStringView writingRequests[] = {u"write up ", u"write me a "};
// The exception to writingRequests. "write me a long answer about tides" holds "write me a " and
// "answer", so it stays in the chat; "write me a poem" holds only the first and goes to the agent.
inline constexpr QStringView answersInChat[] = {u"answer", u"explanation"};

// Bare nouns without spaces around them. A plain search finds "mic" in "comic", "desk" in
// "desktop" and "phone" in "headphones", so a hit here does not prove by itself that a device is
// meant.
inline constexpr QStringView gadgets[] = {
    u"mouse", u"keyboard", u"monitor", u"laptop", u"camera", u"headphones", u"webcam", u"mic", u"ssd",
    u"drive", u"router", u"speaker", u"desk", u"chair", u"ipad", u"watch", u"phone"
};

// "this" and "that" alone already hit whatever "this error" or "this menu" would hit. In a plain
// yes-or-no search the longer entries matter only if the short ones are taken out, so narrowing
// the list means removing the short word, not the long phrase.
inline constexpr QStringView screenWords[] = {
    u"this", u"that", u"the screen", u"on screen", u"on my screen", u"the page", u"the tab", u"the window",
    u"the app", u"the file", u"this error", u"this code", u"this graph", u"this chart", u"this button",
    u"this menu", u"this icon", u"this dialog", u"where is", u"where's", u"wheres", u"where can", u"find the",
    u"find me the", u"show me the", u"show where", u"click", u"press", u"tap", u"open it", u"submit", u"do it",
    u"go ahead", u"cancel", u"delete", u"remove", u"save", u"how do i", u"how to", u"help me", u"i'm stuck",
    u"im stuck", u"see this", u"look at", u"read this", u"read the"
};

// Questions that can be answered without looking at the screen. "what is http" is also the
// beginning of "what is https", which therefore needs no entry of its own. "translate to " and
// "translate this to " are both needed, as neither contains the other.
inline constexpr QStringView generalKnowledgeOpeners[] = {
    u"what's tls", u"what's http", u"what's https", u"what's css", u"what is tls", u"what is http",
    u"what is css", u"translate to ", u"translate this to ", u"what does ", u"define ", u"explain ",
    u"what's the difference between", u"what is the difference between", u"convert "
};

// Compared with the whole normalised text, not searched in it.
inline constexpr QStringView exactReplies[] = {
    u"where", u"where?", u"where is it", u"where is it?", u"huh", u"huh?", u"what", u"what?", u"show me",
    u"show me?", u"i don't see it", u"i dont see it", u"not there"
};

// The closing space in "where " and "show me " means that something must follow. The bare replies
// "where" and "show me" miss this list and are covered by exactReplies, so dropping a space here
// would blur the two.
inline constexpr QStringView whereAndHowPhrases[] = {
    u"where ", u"where's ", u"where is ", u"where can i ", u"show me ", u"show the ", u"show it ",
    u"find the ", u"find me the ", u"find it ", u"how do i ", u"how to ", u"how can i ", u"click ", u"press ",
    u"tap ", u"open ", u"navigate to ", u"go to ", u"select ", u"highlight ", u"this button", u"that button",
    u"the button", u"this menu", u"the menu", u"the icon", u"this icon", u"i want to ", u"help me ",
    u"guide me ", u"take me to ", u"get me to "
};

// "cancel ", "delete " and "save " want a target behind them, so a lone "cancel" does not match.
// "send it", "save it" and "do it" carry their target and match as the last words too. "click the
// " adds nothing to "click " in a plain search, since it contains it.
inline constexpr QStringView actionsOnControls[] = {
    u"click ", u"click the ", u"click on ", u"press ", u"press the ", u"tap ", u"tap the ", u"open it",
    u"open it for me", u"submit ", u"send it", u"do it", u"go ahead", u"cancel ", u"cancel the ",
    u"cancel my ", u"delete ", u"delete the ", u"delete my ", u"remove ", u"remove the ", u"remove my ",
    u"unsubscribe", u"log out", u"sign out", u"save ", u"save the ", u"save it", u"confirm ", u"approve "
};

// Short nouns turn up inside other words: "pic" in "topic", "tab" in "table", "file" in "profile",
// "graph" in "paragraph". Plurals match for the same reason, "images" through "image", and need no
// entries of their own.
inline constexpr QStringView visualNouns[] = {
    u"image", u"photo", u"picture", u"pic", u"screenshot", u"diagram", u"chart", u"graph", u"plot", u"figure",
    u"illustration", u"drawing", u"sketch", u"painting", u"scan", u"x-ray", u"xray", u"mri", u"ct scan",
    u"ultrasound", u"fundus", u"retinal", u"ecg", u"ekg", u"histology", u"slide", u"this slide", u"the slide",
    u"lecture", u"file", u"folder", u"sidebar", u"icon", u"button", u"menu item", u"tab", u"panel", u"pane",
    u"section", u"dock", u"desktop", u"window"
};

// "show" and "see" stand without spaces, so "shown" and "seem" contain them as well. The verbs for
// controls, such as "click " and "open ", keep the space and need an object, which makes them
// stricter than the words for looking.
inline constexpr QStringView lookingAndLocating[] = {
    u"show", u"see", u"look at", u"look here", u"describe", u"what does this", u"what is this", u"what's this",
    u"what am i looking at", u"what's in this", u"what is in this", u"identify ", u"diagnose", u"interpret",
    u"where ", u"where's ", u"where is ", u"where can ", u"find ", u"find me ", u"find the ", u"how do i ",
    u"how to ", u"how can i ", u"click ", u"press ", u"tap ", u"open ", u"select ", u"navigate to ", u"go to ",
    u"take me to ", u"i want to ", u"help me ", u"guide me "
};

// Only consulted when little text was recognised on screen.
inline constexpr QStringView helpWords[] = {
    u"help", u"explain", u"what's going on", u"whats going on"
};

// Many entries are longer forms of others: "how do i open settings" hits both "how do i " and "how
// do i open ". Removing only the longer one changes nothing in a plain search. "find a " and "find
// an " are both needed, as the space after the article keeps them apart. "step by step " is not
// found when those words end the text.
inline constexpr QStringView tutorialRequests[] = {
    u"teach me ", u"teach me how ", u"walk me through ", u"walk through ", u"show me how to ",
    u"show me how do ", u"step by step ", u"step-by-step ", u"guide me through ", u"guide me ",
    u"explain how ", u"explain to me how ", u"how do i ", u"how do you ", u"how can i ", u"how to ",
    u"what's the way to ", u"whats the way to ", u"how do i close ", u"how do i open ", u"how do i click ",
    u"how do i get to ", u"how do i access ", u"how do i reach ", u"how to close ", u"how to open ",
    u"how to click ", u"how to find ", u"how to access ", u"how to get to ", u"help me with ",
    u"help me figure out ", u"help me set up ", u"help me do ", u"help me learn ", u"help me find ",
    u"help me locate ", u"help me get to ", u"help me close ", u"help me open ", u"help me click ",
    u"help me press ", u"help me navigate ", u"help me access ", u"i need help with ", u"i need help finding ",
    u"i need help locating ", u"i need help closing ", u"i need help opening ", u"i need to find ",
    u"i need to locate ", u"i need to close ", u"i need to open ", u"i need to click ", u"i need to access ",
    u"i need to get to ", u"i need to learn ", u"i'm trying to ", u"im trying to ", u"i am trying to ",
    u"i'm stuck on ", u"im stuck on ", u"stuck trying to ", u"stuck on ", u"i don't know how ",
    u"i dont know how ", u"i don't know where ", u"i dont know where ", u"i'm looking for ",
    u"im looking for ", u"i am looking for ", u"looking for the ", u"looking for a ", u"looking for an ",
    u"i can't find ", u"i cant find ", u"can't find the ", u"cant find the ", u"i don't see the ",
    u"i dont see the ", u"i don't see a ", u"i dont see a ", u"find me the ", u"find me a ", u"find me an ",
    u"find the ", u"find a ", u"find an ", u"find this ", u"find that ", u"show me where ",
    u"show me the way to ", u"show me the ", u"show me how ", u"show me to ", u"show me a ", u"point me to ",
    u"point to ", u"point at ", u"point out ", u"where can i find ", u"where can i ", u"where do i find ",
    u"where is the ", u"where's the ", u"wheres the ", u"where is it ", u"where is that ", u"where is this ",
    u"where do i ", u"where do you ", u"where to ", u"what should i do to ", u"what do i do to ",
    u"what should i press ", u"what do i press ", u"what should i click ", u"what do i click ",
    u"what button ", u"which button ", u"where do i click ", u"where to click ", u"where do i press ",
    u"where to press ", u"where do i tap ", u"can you find ", u"can you show ", u"can you help ",
    u"can you point ", u"can you guide ", u"can you locate ", u"could you find ", u"could you show ",
    u"could you help ", u"could you point ", u"could you guide ", u"could you locate ", u"would you find ",
    u"would you show ", u"would you point ", u"take me to ", u"bring me to ", u"navigate to ", u"get me to ",
    u"lead me to "
};

// Short replies that lean on an earlier turn and say little alone. They are also the loosest
// entries to search for: "no" is part of "now" and "know", and "yes" of "yesterday", so a hit
// means something only while a tutorial is known to be running.
inline constexpr QStringView tutorialFollowups[] = {
    u"do i ", u"should i ", u"do i just ", u"do i now ", u"do i then ", u"and then ", u"then what",
    u"what next", u"what now", u"is that it", u"is that right", u"is that correct", u"is this the one",
    u"is this it", u"this one", u"press it", u"click it", u"tap it", u"now what", u"ok now", u"okay now",
    u"ok and", u"okay and", u"and now", u"and after", u"i don't see", u"i can't see", u"i cant see",
    u"i dont see", u"where is it", u"where's it", u"wheres it", u"yes", u"no", u"wait", u"hold on",
    u"what about", u"how about", u"go on", u"continue"
};

} // namespace ClassifierTables
